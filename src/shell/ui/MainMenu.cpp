/*
 * Creates a parentless menu bar filled from the layout and routes its actions: three go to the
 * delegate, passing the action itself as the sender, and quit goes straight to the application.
 */
#include "shell/ui/MainMenu.h"

#include "shell/core/AppDelegate.h"
#include "ui_MainMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>

MainMenu::MainMenu(AppDelegate* delegate)
    : QObject(delegate), m_menuBar(new QMenuBar), m_ui(std::make_unique<Ui::MainMenu>())
{
    m_ui->setupUi(m_menuBar);
    // The handlers hold a guarded pointer, so an action that fires after the delegate is destroyed
    // does nothing.
    QPointer<AppDelegate> target(delegate);
    QAction* preferences = m_ui->actionPreferences;
    QAction* updates = m_ui->actionCheckForUpdates;
    QAction* feedback = m_ui->actionFeedback;
    connect(preferences, &QAction::triggered, this, [target, preferences] {
        if (target)
            target->showPreferences(preferences);
    });
    connect(updates, &QAction::triggered, this, [target, updates] {
        if (target)
            target->checkForUpdates(updates);
    });
    connect(feedback, &QAction::triggered, this, [target, feedback] {
        if (target)
            target->openFeedback(feedback);
    });
    connect(m_ui->actionQuit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
}

// The QPointer is null if a window has already deleted the bar, and a bar with a parent is left to
// that parent, so it is deleted exactly once.
MainMenu::~MainMenu()
{
    // A menu bar a window took over goes with that window.
    if (m_menuBar && !m_menuBar->parent())
        delete m_menuBar.data();
}

QAction* MainMenu::preferencesAction() const { return m_ui->actionPreferences; }
QAction* MainMenu::checkForUpdatesAction() const { return m_ui->actionCheckForUpdates; }
QAction* MainMenu::feedbackAction() const { return m_ui->actionFeedback; }
QAction* MainMenu::quitAction() const { return m_ui->actionQuit; }
