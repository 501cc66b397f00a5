#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The WowBox CRC-32 list: for each add-on folder, its files with the CRC-32
// of each file's installed (unpacked) content.

class PluginCrcList_FilesItem : public BaseJSONModel {
public:
    // The file's path below its add-on folder, every "\" read as "/" (the
    // stored text keeps its backslashes). Worked out at the first call and
    // kept: a comparison asks for it once per file, every time.
    const std::optional<QString>& file() const;
    const std::optional<QString>& storedFile() const { return m_file; }
    void setFile(const std::optional<QString>& file)
    {
        m_file = file;
        m_separatedFile.reset();
    }

    // Standard CRC-32 of the installed content; 0 or missing: the file
    // carries no checksum and is never fetched.
    std::optional<quint64> CrcVal;
    quint64 checksum() const { return CrcVal.value_or(0); }

    static const platform::ModelFields& fields();

private:
    std::optional<QString> m_file;
    mutable std::optional<std::optional<QString>> m_separatedFile;
};

class PluginCrcList_Crc32Item : public BaseJSONModel {
public:
    // The add-on's folder below AddOns (its key on the ignore list).
    std::optional<QString> folder;
    std::optional<QList<std::shared_ptr<PluginCrcList_FilesItem>>> files;

    static const platform::ModelFields& fields();
};

class PluginCrcList : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<PluginCrcList_Crc32Item>>> Crc32;

    static const platform::ModelFields& fields();

    // The list from a reply, or nothing (no reply, or one the model rules
    // reject).
    static std::shared_ptr<PluginCrcList> fromReply(const std::optional<QVariantMap>& reply);
};
