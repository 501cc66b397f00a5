/*
 * Swaps tab views inside one container as the checked radio button changes. loadWindow builds the
 * button group whose ids are tab indexes; windowDidLoad checks the stored one and runs the same
 * onRadioChanged as a click, which detaches the old view, shows the new controller's and stores
 * the index. Controllers are created on demand and kept, so returning to a tab reuses its view.
 */
#include "shell/ui/RootWindowController.h"

#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/ShellResources.h"
#include "ui_RootWindowController.h"

#include <QButtonGroup>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

using platform::UserDefaults;

RootWindowController::RootWindowController(QObject* parent) : WindowController(parent)
{
    shell::initResources();
}

RootWindowController::~RootWindowController()
{
    // Tabs go before the window, so their views leave the container whole and
    // no tab outlives the widgets of its layout.
    for (QPointer<BaseViewController>& controller : m_controllers)
        delete controller.data();
}

QButtonGroup* RootWindowController::radioGroup()
{
    window();
    return m_radioGroup;
}

QWidget* RootWindowController::container()
{
    window();
    return m_ui->container;
}

QWidget* RootWindowController::loadWindow()
{
    m_mainWindow = new QMainWindow;
    m_ui = std::make_unique<Ui::RootWindowController>();
    m_ui->setupUi(m_mainWindow);

    // The row of a radio button is its tab index.
    m_radioGroup = new QButtonGroup(m_mainWindow);
    m_radioGroup->setExclusive(true);
    const std::array<QPushButton*, TabRegistry::kTabCount> cells = {
        m_ui->tabWowBox, m_ui->tabBigFoot, m_ui->tabEui, m_ui->tabMogu, m_ui->tabLocal};
    for (int row = 0; row < TabRegistry::kTabCount; ++row)
        m_radioGroup->addButton(cells[row], row);
    // idClicked fires for user clicks only, so the setChecked call in windowDidLoad must be
    // followed by its own onRadioChanged call.
    connect(m_radioGroup, &QButtonGroup::idClicked, this, [this](int) { onRadioChanged(m_radioGroup); });

    if (m_pendingMenuBar)
        m_mainWindow->setMenuBar(m_pendingMenuBar);
    return m_mainWindow;
}

void RootWindowController::windowDidLoad()
{
    // Reset to a value no tab has, so that even row 0 gets past the already-shown check in
    // onRadioChanged.
    m_currentSelected = kNone;
    const qint64 stored = UserDefaults::standardUserDefaults().integerForKey(AppDelegate::kTabIndexKey);
    // An index from an outside edit of the settings selects the first tab.
    QAbstractButton* cell = m_radioGroup->button(int(stored));
    // The range is tested on the 64-bit value as well, since the int cast could turn a huge number
    // into a valid id: 4294967296 becomes 0.
    if (stored < 0 || stored >= TabRegistry::kTabCount || !cell)
        cell = m_radioGroup->button(0);
    cell->setChecked(true);
    onRadioChanged(m_radioGroup);
}

void RootWindowController::onRadioChanged(QObject*)
{
    const qint64 row = m_radioGroup->checkedId();
    if (row == m_currentSelected)
        return;
    m_currentSelected = row;

    QWidget* box = container();
    for (QWidget* shown : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        box->layout()->removeWidget(shown);
        shown->hide();
        // Unparented rather than deleted: the tab controller owns the view and shows it again on
        // the next selection.
        shown->setParent(nullptr);
    }

    if (BaseViewController* controller = controllerAtIndex(int(row))) {
        QWidget* view = controller->view();
        box->layout()->addWidget(view);
        view->show();
        controller->onSelected();
    }

    UserDefaults::standardUserDefaults().setInteger(row, AppDelegate::kTabIndexKey);
}

BaseViewController* RootWindowController::controllerAtIndex(int index)
{
    if (index < 0 || index >= TabRegistry::kTabCount)
        return nullptr;
    // The QPointer is null before the first selection and also if the controller was deleted
    // elsewhere; either way a new one is made.
    if (!m_controllers[index])
        m_controllers[index] = TabRegistry::shared().makeController(index, this);
    return m_controllers[index];
}

BaseViewController* RootWindowController::existingControllerAtIndex(int index) const
{
    if (index < 0 || index >= TabRegistry::kTabCount)
        return nullptr;
    return m_controllers[index];
}

void RootWindowController::setMenuBar(QMenuBar* menuBar)
{
    m_pendingMenuBar = menuBar;
    if (m_mainWindow)
        m_mainWindow->setMenuBar(menuBar);
}
