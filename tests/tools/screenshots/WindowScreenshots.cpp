// The main window on a tab without a controller, the preferences with and
// without a tip, and the update window. The main window with a real tab is
// in BigfootScreenshots.cpp.
#include "shell/ui/ShellFixture.h"

#include <QPushButton>

#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/UpdateWindowController.h"

#include "ScreenshotFolder.h"

using namespace shelltest;

namespace {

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
    storeWowPath(makeFolder("World of Warcraft", true));
    makeDelegate();

    RootWindowController root;
    root.showWindow();
    save(root.window(), "main-empty-tab");

    delegate->showPreferences(nullptr);
    PreferencesController* prefs = delegate->preferences();
    save(prefs->window(), "preferences");
    Flintwell::showTipOverlay(prefs->btnClearCache()->parentWidget(), "success", "缓存已清空");
    save(prefs->window(), "preferences-tip");

    UpdateWindowController update;
    update.setData({{"vername", "2.1.0"},
                    {"note", "1. 修复 EUI 线路切换后列表不刷新的问题\n2. 本地插件页支持按日期备份\n3. 提升扫描速度"},
                    {"url", "https://example.org/dl/Quillmoor-2.1.0.dmg"}});
    save(update.window(), "update");
}
