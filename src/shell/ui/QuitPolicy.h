#pragma once

#include <QObject>

#include <functional>

namespace shell {

// macOS: a dock keeps the program without windows and brings them back, and
// the menu bar is the screen's. The one switch between the desktops, so that
// both sides compile (and are tested) everywhere.
constexpr bool desktopHasDock()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

// Where no dock keeps a program without windows (everywhere but macOS),
// closing the last window ends the program: at once when no work runs
// (platform::runningWorkCount()), else once the last work has ended, unless a
// window has been shown again meanwhile. So an update run, an install, a
// backup or a scan is never cut off by closing the window.
//
// Main thread only. It owns the process's work-idle handler while it lives,
// so there is one at a time.
class QuitPolicy : public QObject {
public:
    using QuitFunction = std::function<void()>;

    // `quit` ends the program (QCoreApplication::quit when empty; tests count).
    explicit QuitPolicy(QuitFunction quit = {}, QObject* parent = nullptr);
    ~QuitPolicy() override;

    // Follows QGuiApplication::lastWindowClosed from now on.
    void watchLastWindowClosed();
    // The last window has closed.
    void lastWindowClosed();
    // Closed while work ran: the program ends when the work does.
    bool isWaitingForWork() const { return m_waiting; }

    // A window (not a pop-up or tool tip) on screen.
    static bool anyWindowShown();
    // With a dock, a click on its icon arrives as an activation: with no
    // window on screen it asks for the windows back.
    static bool activationReopens(Qt::ApplicationState state);

private:
    void workIdle();

    QuitFunction m_quit;
    bool m_waiting = false;
};

} // namespace shell
