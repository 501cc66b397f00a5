/*
 * Builds alerts and hands them to the presenter without waiting for an answer. The overloads that
 * show an alert end in present(), whose callback ignores the button chosen. A dismissal block
 * takes a separate path: setDidDismissBlok() stores it on the alert, and alertView() has to be
 * called to run it.
 */
#include "utility/ui/FlintwellAlert.h"

#include "platform/ui/Presenter.h"

namespace Flintwell {

namespace {

const QString kOk = QStringLiteral("确定");

std::shared_ptr<FWAlert> present(std::shared_ptr<FWAlert> alert)
{
    // The presenter's answer only keeps the alert alive while it is shown:
    // these alerts report nothing back.
    platform::beginAlert(nullptr, alert->messageText(), alert->informativeText(), alert->buttonTitles(),
                         [alert](int) {});
    return alert;
}

} // namespace

std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message)
{
    return present(std::make_shared<FWAlert>(title, message, QStringList{kOk}));
}

std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message,
                                                FWAlert::DismissBlock block, const QString& cancelButtonTitle,
                                                const QStringList& otherButtonTitles)
{
    auto alert = std::make_shared<FWAlert>(title, message, QStringList{cancelButtonTitle} + otherButtonTitles);
    // Stored before the alert is shown, so the block is in place from the first moment it is up.
    setDidDismissBlok(*alert, std::move(block));
    return present(std::move(alert));
}

std::shared_ptr<FWAlert> showAlertViewWithTitle(const QString& title, const QString& message,
                                                FWAlert::DismissBlock block)
{
    // The wrapper is stored even when the block is empty, so didDismissBlok() then returns a
    // callable that does nothing, not an empty function.
    return showAlertViewWithTitle(
        title, message,
        [block = std::move(block)](FWAlert* alert, int index) {
            if (block)
                block(alert, index);
        },
        kOk, {});
}

void setDidDismissBlok(FWAlert& alert, FWAlert::DismissBlock block)
{
    // An empty block clears the stored one but still leaves the alert as its own delegate.
    alert.setDelegate(&alert);
    const QString key = QString::fromLatin1(kAlertViewDidDismissBlokKey);
    // Directly connected observers read the old block during this signal and the new one during
    // the second, so the store must stay between them.
    emit alert.willChangeValueForKey(key);
    alert.attachDismissBlock(std::move(block));
    emit alert.didChangeValueForKey(key);
}

FWAlert::DismissBlock didDismissBlok(const FWAlert& alert)
{
    return alert.attachedDismissBlock();
}

void alertView(FWAlert& alert, int buttonIndex)
{
    // A copy: the block may replace itself.
    const FWAlert::DismissBlock block = alert.attachedDismissBlock();
    if (block)
        block(&alert, buttonIndex);
}

} // namespace Flintwell
