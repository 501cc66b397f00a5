#include "ShellFixture.h"

#include <QKeySequence>
#include <QTest>

#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/UpdateWindowController.h"

using namespace shelltest;

namespace {

class WindowKeysTest : public ShellTest {
protected:
    // Shows the window, makes it the active one and presses the keys in it.
    static bool closedBy(WindowController& controller, const QKeySequence& keys)
    {
        controller.showWindow();
        QWidget* w = controller.window();
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowActive(w))
            return false;
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : w, keys);
        testsupport::drainEvents();
        return !controller.isWindowVisible();
    }
};

} // namespace

// The windows of their own close with Escape and the platform's close
// shortcut; the main window keeps both (closing it may end the program).
TEST_F(WindowKeysTest, OwnWindowsCloseWithEscapeAndTheCloseShortcut)
{
    registerRecordingTabs();
    PreferencesController preferences;
    UpdateWindowController update;
    RootWindowController root;
    const QKeySequence close(QKeySequence::Close);
    ASSERT_FALSE(close.isEmpty());
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), close}) {
        SCOPED_TRACE(keys.toString().toStdString());
        EXPECT_TRUE(closedBy(preferences, keys));
        EXPECT_TRUE(closedBy(update, keys));
        EXPECT_FALSE(closedBy(root, keys));
    }
}
