#pragma once

#include <QObject>

#include <memory>

#include "platform/ModelMapper.h"

class QWidget;

// What an install/remove row (the optional EUI add-ons, the Mogu add-ons)
// tells its owner: the user turned the row's toggle on or off. The row's
// owner may be an object of any type; a row sends an operation only when its
// owner answers it, which an owner does by deriving from the responder of
// that operation (rows find out with dynamic_cast). EuiCellDelegate answers
// both.
//
// `item` is the row's object value (the entry it shows), `sender` the row.
class InstallItemResponder {
public:
    virtual ~InstallItemResponder() = default;
    virtual void onInstallItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) = 0;
};

class RemoveItemResponder {
public:
    virtual ~RemoveItemResponder() = default;
    virtual void onRemoveItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) = 0;
};

class EuiCellDelegate : public RemoveItemResponder, public InstallItemResponder {};

// What a row's toggle asks of its owner: on, the install; off, the removal;
// nothing when the owner is gone or does not answer that request.
inline void sendCellToggle(QObject* owner, bool on, const std::shared_ptr<platform::JSONModel>& item, QWidget* sender)
{
    if (!owner)
        return;
    if (on) {
        if (auto* responder = dynamic_cast<InstallItemResponder*>(owner))
            responder->onInstallItem(item, sender);
    } else if (auto* responder = dynamic_cast<RemoveItemResponder*>(owner)) {
        responder->onRemoveItem(item, sender);
    }
}
