/*
 * Builds a tab's view lazily and ties both its lifetime and the request-manager observation to the
 * controller.
 */
#include "shell/ui/BaseViewController.h"

#include "shell/ui/ShellResources.h"
#include "ui_BaseViewController.h"

BaseViewController::BaseViewController(QObject* parent) : BaseViewController(QString(), parent) {}

BaseViewController::BaseViewController(const QString& nibName, QObject* parent)
    : QObject(parent), m_nibName(nibName)
{
    shell::initResources();
    registerRequestManagerObserver();
}

BaseViewController::~BaseViewController()
{
    unregisterRequestManagerObserver();
    // The view may sit in another widget that has already deleted it; the QPointer is then null
    // and the delete does nothing.
    delete m_view.data();
}

QWidget* BaseViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void BaseViewController::onSelected() {}

void BaseViewController::loadView()
{
    if (m_view)
        return;
    m_view = new QWidget;
    Ui::BaseViewController ui;
    ui.setupUi(m_view);
}
