#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A controller that owns one top-level window, made from its layout the first
// time the window is asked for (windowDidLoad() runs then, once). The window
// is deleted with the controller; closing it only hides it. Escape and the
// platform's close shortcut (QKeySequence::Close) close it, unless the
// controller says otherwise (closesWithKeys()).
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    // Loads the window on first use.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    // Loads the window when needed, shows it and brings it to the front.
    void showWindow();
    // Hides the window (a window never loaded stays unloaded).
    void close();
    // Shown on screen. A window never loaded is not; asking does not load it
    // (loading the main window would start its first tab's work).
    bool isWindowVisible() const;

protected:
    // Makes the window and fills it from the layout.
    virtual QWidget* loadWindow() = 0;
    // Runs once, right after the window was loaded.
    virtual void windowDidLoad() {}
    // Whether Escape and the close shortcut close the window (asked once, when
    // it loads). The main window keeps them: closing it may end the program.
    virtual bool closesWithKeys() const { return true; }

private:
    QPointer<QWidget> m_window;
};
