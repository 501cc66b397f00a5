/*
 * Launches a real AppDelegate against temporary folders and settings, then checks which window is
 * up, which alerts came and how often a tab was selected. The stored game folder drives it: a test
 * stores a path, calls applicationDidFinishLaunching() and reads the outcome from the delegate's
 * controllers, the recording presenter and the recorded tabs. Settings and the tab registry are
 * shared by the whole process, so they must be prepared before the launch that reads them. Later
 * tests go on from a launched delegate to re-open, terminate or use the menu.
 */
#include "ShellFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include "platform/NotificationCenter.h"
#include "request/HttpRequestManager.h"
#include "shell/ui/MainMenu.h"
#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"

using namespace shelltest;

namespace {

// Compared whole with an entry of alertTexts(), so the line break between title and message counts
// too.
const QString kWrongFolderAlert = QStringLiteral("错误\n游戏目录设置错误,请重新设置！");

class LaunchTest : public ShellTest {
protected:
    // The base must run first: it clears the tab registry, which would throw away the tabs
    // registered here.
    void SetUp() override
    {
        ShellTest::SetUp();
        registerRecordingTabs();
    }
    bool mainShown() const
    {
        RootWindowController* root = delegate->rootWindowController();
        return root && root->isWindowVisible();
    }
    // A delegate launched with a valid folder has no preferences controller yet, so null counts as
    // not shown.
    bool preferencesShown() const
    {
        PreferencesController* prefs = delegate->preferences();
        return prefs && prefs->isWindowVisible();
    }
};

} // namespace

// The four start-up states: what shows, and whether the alert comes.
TEST_F(LaunchTest, StartUpStates)
{
    // The folder is a function because its path lies in the running test's temporary directory;
    // nullopt means that no path is stored at all.
    struct Case {
        const char* name;
        std::function<std::optional<QString>(LaunchTest&)> folder;
        bool main;
        bool alert;
    };
    // Only an existing folder without the game brings the alert. A path that is a file or is gone
    // opens the preferences silently, as a first start does.
    const Case cases[] = {
        {"first start", [](LaunchTest&) { return std::optional<QString>(); }, false, false},
        {"valid folder", [](LaunchTest& t) { return std::optional(t.makeFolder("valid", true)); }, true, false},
        {"folder without the game", [](LaunchTest& t) { return std::optional(t.makeFolder("empty", false)); }, false,
         true},
        {"path that is a file", [](LaunchTest& t) { return std::optional(t.makeFile("a-file")); }, false, false},
        {"path that is gone", [](LaunchTest& t) { return std::optional(t.dir.filePath("gone")); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A store for each case, so a path stored by one cannot decide the start of the next.
        testsupport::TempDefaults caseStore;
        presenter.alerts.clear();
        // The tabs of the previous round died with their delegate; the pointers left here would
        // dangle and spoil the count below.
        tabs.clear();
        if (const auto folder = c.folder(*this))
            storeWowPath(*folder);

        makeDelegate().applicationDidFinishLaunching();

        EXPECT_EQ(mainShown(), c.main);
        EXPECT_EQ(preferencesShown(), !c.main);
        EXPECT_EQ(presenter.alertTexts(), c.alert ? QStringList{kWrongFolderAlert} : QStringList{});
        if (c.alert) {
            EXPECT_TRUE(presenter.alerts[0].modal);
            EXPECT_EQ(presenter.alerts[0].alert.buttons, QStringList{"好"});
        }
        // The main window is loaded only when shown: no tab has started work.
        ASSERT_NE(delegate->rootWindowController(), nullptr);
        EXPECT_EQ(delegate->rootWindowController()->isWindowLoaded(), c.main);
        // Showing the main window makes the selected tab alone, not all that are registered.
        EXPECT_EQ(tabs.size(), c.main ? 1u : 0u);
        // Ends the delegate while this case's settings store still exists; left alone, it would
        // outlive the store.
        delegate.reset();
    }
}

// First start: choosing a valid folder in the preferences stores it,
// announces it and swaps the preferences for the main window on tab 0.
TEST_F(LaunchTest, FirstStartThenValidFolderChosen)
{
    makeDelegate().applicationDidFinishLaunching();
    ASSERT_TRUE(preferencesShown());

    const QString game = makeFolder("game", true);
    QList<QString> notices;
    // The notice must carry the path as a QString: std::any_cast throws on another type.
    platform::NotificationCenter::defaultCenter().addObserver(
        delegate.get(), AppDelegate::kWowPathChangedNotification,
        [&](const platform::Notification& n) { notices.append(std::any_cast<QString>(n.object)); });

    // The answer has to be in place before the click, as the presenter gives it instead of opening
    // a folder dialog.
    presenter.folderAnswer = game;
    delegate->preferences()->btnBrowse()->click();
    ASSERT_TRUE(testsupport::runUntil([&] { return mainShown(); }));

    ASSERT_EQ(presenter.folderPanels.size(), 1);
    EXPECT_EQ(presenter.folderPanels[0].panel.prompt, "Open");
    EXPECT_EQ(storedWowPath(), game);
    EXPECT_EQ(notices, QList<QString>{game});
    EXPECT_FALSE(preferencesShown());
    EXPECT_EQ(delegate->preferences()->wowPath()->text(), game);
    ASSERT_NE(madeTab(0), nullptr);
    EXPECT_EQ(madeTab(0)->selected, 1);
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

TEST_F(LaunchTest, ReopenFollowsTheFolder)
{
    // A folder without the game: the alert and the preferences again on every re-open.
    storeWowPath(makeFolder("empty", false));
    makeDelegate().applicationDidFinishLaunching();
    // Closed first, so that finding the preferences visible below proves the re-open showed them.
    delegate->preferences()->close();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    // One alert is from the launch, the other from the re-open.
    EXPECT_EQ(presenter.alertTexts(), (QStringList{kWrongFolderAlert, kWrongFolderAlert}));
    EXPECT_TRUE(preferencesShown());
    EXPECT_FALSE(delegate->rootWindowController()->isWindowLoaded());

    // A valid folder: re-open with the main window up changes nothing; after
    // closing it, re-open shows it again on the same tab without a new selection.
    presenter.alerts.clear();
    testsupport::TempDefaults validStore;
    storeWowPath(makeFolder("valid", true));
    // Stored before the launch, which reads it to choose the first tab.
    platform::UserDefaults::standardUserDefaults().setInteger(2, AppDelegate::kTabIndexKey);
    // Replaces the first delegate. That one never loaded its main window and so made no tab, which
    // is why madeTab(2) can only find the new one's.
    makeDelegate().applicationDidFinishLaunching();
    ASSERT_TRUE(mainShown());
    RecordingTab* eui = madeTab(2);
    ASSERT_NE(eui, nullptr);

    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_TRUE(mainShown());
    delegate->rootWindowController()->close();
    EXPECT_FALSE(mainShown());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(mainShown());
    EXPECT_EQ(delegate->rootWindowController()->currentSelected(), 2);
    // Still the one selection from the launch: neither re-open selected the tab again.
    EXPECT_EQ(eui->selected, 1);
    EXPECT_EQ(delegate->preferences(), nullptr);
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

// The delegate observes the request-manager notice from launch to termination.
TEST_F(LaunchTest, RequestManagerObserverFromLaunchToTermination)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(kRequestManagerNotification);
    // The centre is shared by the process, so the test compares with the count before the launch
    // instead of a fixed number.
    const int before = center.observerCount(name);
    storeWowPath(makeFolder("valid", true));
    makeDelegate().applicationDidFinishLaunching();
    // The delegate and the one tab made so far.
    EXPECT_EQ(center.observerCount(name), before + 2);
    delegate->applicationWillTerminate();
    // The tab is still registered, because termination removes the delegate's observer without
    // destroying the main window controller.
    EXPECT_EQ(center.observerCount(name), before + 1);
}

TEST_F(LaunchTest, MenuActions)
{
    storeWowPath(makeFolder("valid", true));
    BuildSettings settings;
    settings.feedbackUrl = "https://forum.example.org/thread-1.html";
    BuildConfig::setCurrent(settings);
    makeDelegate().applicationDidFinishLaunching();
    MainMenu* menu = delegate->mainMenu();
    ASSERT_NE(menu, nullptr);
#ifndef Q_OS_MACOS
    // Without a global menu the main window carries it.
    auto* mainWindow = qobject_cast<QMainWindow*>(delegate->rootWindowController()->window());
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(mainWindow->menuBar(), menu->menuBar());
#endif

    menu->preferencesAction()->trigger();
    EXPECT_TRUE(preferencesShown());
    PreferencesController* prefs = delegate->preferences();
    // A second request must reuse the controller, not build another one beside it.
    delegate->showPreferences(nullptr);
    EXPECT_EQ(delegate->preferences(), prefs);

    menu->feedbackAction()->trigger();
    EXPECT_EQ(presenter.openedUrls, QList<QUrl>{QUrl("https://forum.example.org/thread-1.html")});

    // Only web addresses reach the browser; otherwise an alert says why
    // nothing opens and names the setting.
    EXPECT_TRUE(presenter.alerts.isEmpty());
    const QString file = QDir::toNativeSeparators(BuildConfig::configurationFilePath());
    const std::pair<const char*, QString> refused[] = {
        {"file:///etc/passwd", QStringLiteral("意见反馈\n意见反馈地址不是网页地址（%1 中的 feedbackUrl）").arg(file)},
        {"", QStringLiteral("意见反馈\n未配置意见反馈地址（%1 中的 feedbackUrl）").arg(file)},
    };
    for (const auto& [address, alert] : refused) {
        presenter.alerts.clear();
        // The settings change under a delegate already launched, so the feedback address has to be
        // read at each click and not kept from the launch.
        settings.feedbackUrl = address;
        BuildConfig::setCurrent(settings);
        menu->feedbackAction()->trigger();
        EXPECT_EQ(presenter.alertTexts(), QStringList{alert});
    }
    // Still the one address opened before the loop; the refused ones added nothing.
    EXPECT_EQ(presenter.openedUrls.size(), 1);
}
