/*
 * Checks the main window's tab handling on a RootWindowController without an application delegate.
 * Showing the window selects the tab whose index is stored, and clicking a radio button switches
 * tabs, puts that tab's view into the container and stores the index. A tab controller is made at
 * its first selection and then reused, which the tests follow through the counters of the
 * recording tabs. The last two tests cover the base view controller: its plain look for an
 * unregistered tab and its observer of request notices.
 */
#include "ShellFixture.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include "platform/NotificationCenter.h"
#include "request/HttpRequestManager.h"
#include "shell/ui/RootWindowController.h"

using namespace shelltest;
using platform::UserDefaults;

namespace {

class MainWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        registerRecordingTabs();
        // Made but not shown, so a test can still change the stored index or the tab registry
        // before showWindow() reads them.
        root = std::make_unique<RootWindowController>();
    }
    void TearDown() override
    {
        // The window and its tab controllers go first, while what the base fixture set up is still
        // in place.
        root.reset();
        ShellTest::TearDown();
    }
    void click(int row) { root->radioGroup()->button(row)->click(); }
    qint64 storedIndex() const { return UserDefaults::standardUserDefaults().integerForKey(AppDelegate::kTabIndexKey); }
    // Direct children only: widgets inside a tab's view do not count, so one entry means one tab
    // is in the container.
    QList<QWidget*> shownViews() { return root->container()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }

    std::unique_ptr<RootWindowController> root;
};

} // namespace

TEST_F(MainWindowTest, FirstStartSelectsTheFirstTab)
{
    // No tab is selected until the window is first shown.
    EXPECT_EQ(root->currentSelected(), RootWindowController::kNone);
    root->showWindow();
    ASSERT_NE(madeTab(0), nullptr);
    EXPECT_EQ(tabs.size(), 1u);
    EXPECT_EQ(madeTab(0)->selected, 1);
    EXPECT_EQ(madeTab(0)->loads, 1);
    EXPECT_EQ(root->currentSelected(), 0);
    EXPECT_EQ(shownViews(), QList<QWidget*>{madeTab(0)->view()});
    EXPECT_TRUE(root->radioGroup()->button(0)->isChecked());
    EXPECT_EQ(storedIndex(), 0);
}

TEST_F(MainWindowTest, StoredIndexRestored)
{
    UserDefaults::standardUserDefaults().setInteger(3, AppDelegate::kTabIndexKey);
    root->showWindow();
    EXPECT_EQ(root->currentSelected(), 3);
    ASSERT_NE(madeTab(3), nullptr);
    EXPECT_EQ(madeTab(3)->selected, 1);
    EXPECT_EQ(root->existingControllerAtIndex(0), nullptr);  // WowBox waits for its first selection
    EXPECT_TRUE(root->radioGroup()->button(3)->isChecked());

    // An index from an outside edit falls back to the first tab.
    for (qint64 outside : {9, -2}) {
        UserDefaults::standardUserDefaults().setInteger(outside, AppDelegate::kTabIndexKey);
        RootWindowController other;
        other.showWindow();
        EXPECT_EQ(other.currentSelected(), 0) << outside;
    }
}

TEST_F(MainWindowTest, SwitchingTabs)
{
    root->showWindow();
    click(1);
    RecordingTab* bigfoot = madeTab(1);
    ASSERT_NE(bigfoot, nullptr);
    QWidget* bigfootView = bigfoot->view();
    click(4);
    EXPECT_EQ(shownViews(), QList<QWidget*>{madeTab(4)->view()});
    EXPECT_FALSE(bigfootView->isVisible());
    click(1);

    // Two clicks on the tab give two selections but one load, since the controller and its view
    // are kept while another tab shows.
    EXPECT_EQ(bigfoot->selected, 2);
    EXPECT_EQ(bigfoot->loads, 1);
    EXPECT_EQ(madeTab(1), bigfoot);
    EXPECT_EQ(bigfoot->view(), bigfootView);
    EXPECT_EQ(shownViews(), QList<QWidget*>{bigfootView});
    EXPECT_TRUE(bigfootView->isVisible());
    // Tab 0 from showWindow(), then tabs 1 and 4; the second click on 1 made nothing new.
    EXPECT_EQ(tabs.size(), 3u);

    // The choice is on disk at once: a fresh read of the store sees it.
    store.restart();
    EXPECT_EQ(storedIndex(), 1);
}

TEST_F(MainWindowTest, ClickingTheShownTabDoesNothing)
{
    root->showWindow();
    // 42 serves as a marker: if the click on the shown tab stored anything, it would be
    // overwritten with 0.
    UserDefaults::standardUserDefaults().setInteger(42, AppDelegate::kTabIndexKey);
    click(0);
    EXPECT_EQ(madeTab(0)->selected, 1);
    EXPECT_EQ(storedIndex(), 42);
}

TEST_F(MainWindowTest, ClosingAndShowingAgainKeepsTheTab)
{
    root->showWindow();
    click(2);
    root->close();
    root->showWindow();
    EXPECT_EQ(root->currentSelected(), 2);
    // Closing keeps the controller and the selection, so showing the window again does not select
    // a second time.
    EXPECT_EQ(madeTab(2)->selected, 1);
}

// Tabs whose library has not registered show the plain dark view.
TEST_F(MainWindowTest, UnregisteredTabShowsThePlainView)
{
    // This has to come before the click, because the registry is consulted when the tab is first
    // selected.
    TabRegistry::shared().unregisterTab(TabRegistry::Mogu);
    root->showWindow();
    click(TabRegistry::Mogu);
    BaseViewController* mogu = root->existingControllerAtIndex(TabRegistry::Mogu);
    ASSERT_NE(mogu, nullptr);
    // Comparing meta objects demands exactly the base class; a cast would also accept a derived
    // tab.
    EXPECT_EQ(mogu->metaObject(), &BaseViewController::staticMetaObject);
    EXPECT_EQ(shownViews(), QList<QWidget*>{mogu->view()});
    EXPECT_TRUE(mogu->view()->autoFillBackground());
    // Dark ground, light text: white titles drawn on it read well.
    const QPalette palette = mogu->view()->palette();
    // QColor lightness runs from 0 to 255, so the ground lies in the darkest third and the text
    // near white.
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 80);
    EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 200);
    EXPECT_EQ(mogu->view()->findChildren<QWidget*>().size(), 0);
}

// Every tab controller observes the request-manager notice once, whichever
// way it was made, and stops when it goes.
TEST_F(MainWindowTest, TabBaseObservesRequestsForItsLife)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(kRequestManagerNotification);
    const int before = center.observerCount(name);
    {
        BaseViewController plain;
        BaseViewController named(QStringLiteral("BaseViewController"), nullptr);
        // Two objects, one per constructor, give one observer each.
        EXPECT_EQ(center.observerCount(name), before + 2);
        plain.registerRequestManagerObserver();  // never twice
        EXPECT_EQ(center.observerCount(name), before + 2);
        plain.onSelected();  // the base hook has no effect
        // Neither construction, registering nor onSelected() has loaded the view; it is still
        // unmade.
        EXPECT_FALSE(plain.isViewLoaded());
    }
    EXPECT_EQ(center.observerCount(name), before);

    root->showWindow();
    click(1);
    // Tabs 0 and 1 account for both observers; the window controller adds none of its own.
    EXPECT_EQ(center.observerCount(name), before + 2);
    root.reset();
    EXPECT_EQ(center.observerCount(name), before);
}
