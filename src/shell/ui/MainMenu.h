#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <memory>

class AppDelegate;
class QAction;

namespace Ui {
class MainMenu;
}

// The main menu from the layout "MainMenu": preferences, the update check and
// the feedback page (the three actions of the delegate), and quit.
//
// On macOS the menu bar has no parent and serves as the global menu. Elsewhere
// the menu belongs to a window: the delegate hands it to the main window,
// which takes it over; until then (and if the main window is never made) this
// object deletes it.
class MainMenu : public QObject {
    Q_OBJECT
public:
    explicit MainMenu(AppDelegate* delegate);
    ~MainMenu() override;

    QMenuBar* menuBar() const { return m_menuBar; }
    QAction* preferencesAction() const;
    QAction* checkForUpdatesAction() const;
    QAction* feedbackAction() const;
    QAction* quitAction() const;

private:
    QPointer<QMenuBar> m_menuBar;
    std::unique_ptr<Ui::MainMenu> m_ui;
};
