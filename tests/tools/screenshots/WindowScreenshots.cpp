// The main window (an empty tab and a sample tab laid out as the source tabs
// are), the preferences with and without a tip, and the update window.
#include "shell/ui/ShellFixture.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/ui/DoubleProgressBar.h"
#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/UpdateWindowController.h"
#include "utility/ui/FlintwellButton.h"

#include "ScreenshotFolder.h"

using namespace shelltest;

namespace {

// A tab laid out as the source tabs are: a table, a select-all box and an
// update button with white titles, a status line and a progress bar.
class SampleTab : public BaseViewController {
public:
    using BaseViewController::BaseViewController;

protected:
    // The base class runs first because the layout and the widgets below are all attached to
    // view(). The contents are fixed, so the picture doesn't depend on any source or download.
    void loadView() override
    {
        BaseViewController::loadView();
        auto* layout = new QVBoxLayout(view());
        layout->setContentsMargins(16, 16, 16, 12);
        auto* table = new QTableWidget(3, 3, view());
        table->setHorizontalHeaderLabels({"插件", "版本", "说明"});
        const char* rows[][3] = {{"DBM-Core", "9.2.18", "首领战斗提示"},
                                 {"Details", "1.12", "伤害统计"},
                                 {"WeakAuras", "5.4.1", "自定义提示框架"}};
        // The literals are UTF-8 bytes and are converted explicitly; the table takes ownership of
        // the items it is given.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                table->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(rows[r][c])));
        table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table);
        auto* row = new QHBoxLayout;
        auto* selectAll = new QCheckBox("全选", view());
        selectAll->setChecked(true);
        row->addWidget(selectAll);
        row->addStretch();
        auto* button = new QPushButton("一键更新", view());
        button->setMinimumSize(96, 30);
        Flintwell::setFlintwellDefaultStyle(button);
        row->addWidget(button);
        layout->addLayout(row);
        auto* status = new QLabel("正在扫描本地插件:Interface/AddOns/WeakAuras/WeakAuras.toc", view());
        layout->addWidget(status);
        auto* bar = new platform::DoubleProgressBar(view());
        bar->setMaxValue(1.0);
        // With a maximum of 1.0 this draws the bar 42 percent full.
        bar->setDoubleValue(0.42);
        layout->addWidget(bar);
    }
};

class ScreenshotTest : public ShellTest {
protected:
    // Shows the window and lets the event loop run briefly, so that layout and painting are done
    // before the grab. A picture that can't be written is reported under its name, but the test
    // goes on to the remaining ones.
    void save(QWidget* window, const QString& name)
    {
        window->show();
        testsupport::runFor(50);
        EXPECT_TRUE(window->grab().save(screenshots::folder() + "/" + name + ".png")) << name.toStdString();
    }
};

} // namespace

TEST_F(ScreenshotTest, Windows)
{
    // The sample tab is registered before the root window is built, and in this test it is made by
    // the factory given here.
    TabRegistry::shared().registerTab(TabRegistry::BigFoot, [](QObject* p) { return new SampleTab(p); });
    storeWowPath(makeFolder("World of Warcraft", true));
    makeDelegate();

    RootWindowController root;
    root.showWindow();
    // This picture has to come before the click below, which switches the same window to the
    // sample tab.
    save(root.window(), "main-empty-tab");
    root.radioGroup()->button(TabRegistry::BigFoot)->click();
    save(root.window(), "main-sample-tab");

    delegate->showPreferences(nullptr);
    PreferencesController* prefs = delegate->preferences();
    save(prefs->window(), "preferences");
    // The tip is put straight onto the button's parent widget, so the picture needs no click on
    // the button and no cache is cleared for it.
    Flintwell::showTipOverlay(prefs->btnClearCache()->parentWidget(), "success", "缓存已清空");
    save(prefs->window(), "preferences-tip");

    UpdateWindowController update;
    // The data is set before save() shows the window; the line breaks in the note give the picture
    // three lines of text.
    update.setData({{"vername", "2.1.0"},
                    {"note", "1. 修复 EUI 线路切换后列表不刷新的问题\n2. 本地插件页支持按日期备份\n3. 提升扫描速度"},
                    {"url", "https://example.org/dl/Quillmoor-2.1.0.dmg"}});
    save(update.window(), "update");
}
