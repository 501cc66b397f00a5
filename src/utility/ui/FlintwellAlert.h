#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One-call alerts. They are shown through the current presenter
// (platform/ui/Presenter.h), attached to no window, and never block: the
// call returns while the alert is up.
class FWAlert : public QObject {
    Q_OBJECT
public:
    using DismissBlock = std::function<void(FWAlert* alert, int buttonIndex)>;

    FWAlert(QString messageText, QString informativeText, QStringList buttonTitles)
        : m_messageText(std::move(messageText)), m_informativeText(std::move(informativeText)),
          m_buttonTitles(std::move(buttonTitles))
    {
    }

    QString messageText() const { return m_messageText; }
    QString informativeText() const { return m_informativeText; }
    QStringList buttonTitles() const { return m_buttonTitles; }
    // Set to the alert itself once a dismissal block is stored.
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    // The value Flintwell::setDidDismissBlok attaches (plain storage; use
    // the Flintwell functions, which tell the observers).
    const DismissBlock& attachedDismissBlock() const { return m_didDismiss; }
    void attachDismissBlock(DismissBlock block) { m_didDismiss = std::move(block); }

signals:
    // Told around a change of a stored value (key "AlertViewDidDismissBlok").
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);

private:
    QString m_messageText;
    QString m_informativeText;
    QStringList m_buttonTitles;
    QObject* m_delegate = nullptr;
    DismissBlock m_didDismiss;
};

namespace Flintwell {

inline constexpr const char* kAlertViewDidDismissBlokKey = "AlertViewDidDismissBlok";

// The title as message text, the message verbatim below it (plain text,
// never a format), the single button "确定"; reports nothing back. Callers
// may ignore the returned alert: it lives while it is shown.
std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message);

// The cancel title is the first (default) button, then the others in order.
// The block is stored with the alert (setDidDismissBlok); the alert is shown
// with no end callback, so only alertView() runs the block.
std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message,
                                                FWAlert::DismissBlock block, const QString& cancelButtonTitle,
                                                const QStringList& otherButtonTitles);
// The form above with the cancel title "确定" and no other buttons.
std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message,
                                                FWAlert::DismissBlock block);

// Stores a copy of the block with the alert and makes the alert its own
// delegate; observers of "AlertViewDidDismissBlok" are told before and after.
void setDidDismissBlok(FWAlert& alert, FWAlert::DismissBlock block);
// The stored block; empty when none.
FWAlert::DismissBlock didDismissBlok(const FWAlert& alert);
// Runs the stored block, if any, with the alert and the button's index.
void alertView(FWAlert& alert, int buttonIndex);

} // namespace Flintwell
