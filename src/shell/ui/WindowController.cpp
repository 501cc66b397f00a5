/*
 * Makes a window on demand, holds it through a QPointer and deletes it with the controller;
 * showing goes through window(), while closing and the visibility test leave an unloaded window
 * alone.
 */
#include "shell/ui/WindowController.h"

#include <QKeySequence>
#include <QShortcut>

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController()
{
    delete m_window.data();
}

QWidget* WindowController::window()
{
    if (!m_window) {
        // m_window is set before windowDidLoad() runs, so that hook may call window() again.
        // loadWindow() may not: with m_window still null it would load without end.
        m_window = loadWindow();
        if (closesWithKeys()) {
            for (QShortcut* shortcut : {new QShortcut(QKeySequence(Qt::Key_Escape), m_window),
                                        new QShortcut(QKeySequence::Close, m_window)}) {
                shortcut->setContext(Qt::WindowShortcut);
                connect(shortcut, &QShortcut::activated, this, &WindowController::close);
            }
        }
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
