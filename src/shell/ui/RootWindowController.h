#pragma once

#include <QPointer>

#include <array>
#include <limits>
#include <memory>

#include "shell/ui/TabRegistry.h"
#include "shell/ui/WindowController.h"

class BaseViewController;
class QButtonGroup;
class QMainWindow;
class QMenuBar;

namespace Ui {
class RootWindowController;
}

// The main window: a radio group of the five tabs (TabRegistry order) beside
// one container that shows the selected tab's view. The selection is stored
// under "com.kre.tab_index" and restored when the window first loads. Tab
// controllers are made on first selection, through TabRegistry::shared(), and
// live as long as this controller.
class RootWindowController : public WindowController {
    Q_OBJECT
public:
    // currentSelected() before the first selection.
    static constexpr qint64 kNone = std::numeric_limits<qint64>::max();

    explicit RootWindowController(QObject* parent = nullptr);
    ~RootWindowController() override;

    qint64 currentSelected() const { return m_currentSelected; }
    // The layout's parts (loading the window when needed).
    QButtonGroup* radioGroup();
    QWidget* container();

    // The radio group's action: shows the tab of the selected row; nothing
    // when that row is shown already.
    void onRadioChanged(QObject* sender);

    // The tab's controller, made on first call (nothing outside 0 to 4).
    BaseViewController* controllerAtIndex(int index);
    // The controller if it was made; never makes one.
    BaseViewController* existingControllerAtIndex(int index) const;
    BaseViewController* wowBoxController() { return controllerAtIndex(TabRegistry::WowBox); }
    BaseViewController* bigfootController() { return controllerAtIndex(TabRegistry::BigFoot); }
    BaseViewController* euiController() { return controllerAtIndex(TabRegistry::Eui); }
    BaseViewController* moguController() { return controllerAtIndex(TabRegistry::Mogu); }
    BaseViewController* localController() { return controllerAtIndex(TabRegistry::Local); }

    // The main menu on platforms whose menu belongs to a window; the window
    // takes it over when it loads (or at once when it is loaded).
    void setMenuBar(QMenuBar* menuBar);

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;
    bool closesWithKeys() const override { return false; }

private:
    std::unique_ptr<Ui::RootWindowController> m_ui;
    QMainWindow* m_mainWindow = nullptr;
    QButtonGroup* m_radioGroup = nullptr;
    QPointer<QMenuBar> m_pendingMenuBar;
    qint64 m_currentSelected = kNone;
    std::array<QPointer<BaseViewController>, TabRegistry::kTabCount> m_controllers;
};
