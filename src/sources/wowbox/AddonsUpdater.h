#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The WowBox updater manifest "AddonsUpdater.json": the addresses of the
// catalogue and of the CRC-32 list, and values the program does not use. The
// "_TW" keys are a second set beside the main one; only the main set is
// fetched.
class AddonsUpdater : public BaseJSONModel {
public:
    std::optional<QString> plughttpaddr;
    // Address of the CRC-32 list.
    std::optional<QString> plugjsonaddr;
    std::optional<quint64> crc32;
    std::optional<QString> pluglistjsonaddr_TW;
    std::optional<qint32> mainIndex;
    std::optional<qint32> modifypatch;
    std::optional<qint32> updatenum;
    std::optional<QString> plughttpaddr_TW;
    std::optional<quint64> pluglistcrc;
    std::optional<qint32> inneryyopen;
    std::optional<QString> ver;
    std::optional<quint64> plugcrc;
    std::optional<quint64> crc32_TW;
    std::optional<qint32> modifywowfhx;
    std::optional<quint64> plugcrc_TW;
    std::optional<qint32> hellotipopen;
    std::optional<qint32> bbsIndex;
    // Address of the add-on catalogue.
    std::optional<QString> pluglistjsonaddr;
    std::optional<QString> plugjsonaddr_TW;
    std::optional<qint32> modifywow;
    std::optional<qint32> enforce;
    std::optional<quint64> pluglistcrc_TW;
    std::optional<QString> httpaddr;

    static const platform::ModelFields& fields();

    // The manifest from a reply, or nothing (no reply, or one the model
    // rules reject).
    static std::shared_ptr<AddonsUpdater> fromReply(const std::optional<QVariantMap>& reply);
};
