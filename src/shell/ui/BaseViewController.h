#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "request/HTTPRequestOperations.h"

// Base of the five main-window tab controllers. For its whole life it
// observes the request-manager notification (registered when made,
// unregistered when destroyed); onSelected() is the hook the main window calls
// each time the tab is shown.
//
// A tab controller overrides loadView(): it calls BaseViewController::loadView()
// first, which makes the plain dark view from the layout "BaseViewController",
// then fills view() with its own layout (Ui::X::setupUi(view())) and registers
// its observers. Keep the dark palette: do not set one on the layout's top
// widget.
class BaseViewController : public QObject, public HTTPRequestOperations {
    Q_OBJECT
public:
    explicit BaseViewController(QObject* parent = nullptr);
    // The form of creation the main window uses: the layout named `nibName`
    // (kept for loadView), the controller's parent.
    BaseViewController(const QString& nibName, QObject* parent);
    ~BaseViewController() override;

    // The controller's view, loaded (loadView) on first access. Owned by the
    // controller, whichever widget it sits in.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    const QString& nibName() const { return m_nibName; }

    // Called by the main window every time the tab is shown. Does nothing here.
    virtual void onSelected();

protected:
    // Makes the plain view. Overrides call this first.
    virtual void loadView();

private:
    QString m_nibName;
    QPointer<QWidget> m_view;
};
