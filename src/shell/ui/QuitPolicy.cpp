/*
 * Decides when a program without windows ends. Closing the last window either quits at once or
 * sets a waiting flag; the work-idle handler later checks windows and work again under that flag
 * before calling the quit function.
 */
#include "shell/ui/QuitPolicy.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace shell {

QuitPolicy::QuitPolicy(QuitFunction quit, QObject* parent)
    : QObject(parent), m_quit(quit ? std::move(quit) : QuitFunction([] { QCoreApplication::quit(); }))
{
    QPointer<QuitPolicy> self(this);
    platform::setWorkIdleHandler([self] {
        if (self)
            self->workIdle();
    });
}

QuitPolicy::~QuitPolicy()
{
    // Clears the process-wide handler, so a following policy must be made after this one is gone,
    // or it would lose its own.
    platform::setWorkIdleHandler({});
}

void QuitPolicy::watchLastWindowClosed()
{
    // UniqueConnection keeps a repeated call from making a second connection, which would run the
    // decision twice for one close.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &QuitPolicy::lastWindowClosed, Qt::UniqueConnection);
}

bool QuitPolicy::anyWindowShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
        const Qt::WindowType type = w->windowType();
        return w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
    });
}

bool QuitPolicy::activationReopens(Qt::ApplicationState state)
{
    return state == Qt::ApplicationActive && !anyWindowShown();
}

void QuitPolicy::lastWindowClosed()
{
    if (anyWindowShown())
        return;
    const int work = platform::runningWorkCount();
    if (work == 0) {
        m_waiting = false;
        m_quit();
        return;
    }
    if (!m_waiting)
        QM_LOG() << QStringLiteral("window closed while work runs (%1): the program ends when it is done").arg(work);
    m_waiting = true;
}

void QuitPolicy::workIdle()
{
    if (!m_waiting)
        return;
    if (anyWindowShown()) {
        // Brought back meanwhile: closing it again decides anew.
        m_waiting = false;
        return;
    }
    // New work may have started since the handler was called; the flag stays set, so the next idle
    // call decides.
    if (platform::runningWorkCount() > 0)
        return;
    m_waiting = false;
    QM_LOG() << QStringLiteral("the work has ended: the program ends");
    m_quit();
}

} // namespace shell
