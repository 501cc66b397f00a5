#include "shell/ui/WindowController.h"

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController()
{
    delete m_window.data();
}

QWidget* WindowController::window()
{
    if (!m_window) {
        m_window = loadWindow();
        windowDidLoad();
    }
    return m_window;
}

void WindowController::showWindow()
{
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

bool WindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}
