/*
 * Maps the JSON keys of the CRC-32 list onto three nested models and builds the tree from a reply.
 * Each field table extends the base model's and is built once, at the first call.
 */
#include "sources/wowbox/PluginCrcList.h"

#include "platform/PathString.h"

const std::optional<QString>& PluginCrcList_FilesItem::file() const
{
    // This const call fills the mutable m_separatedFile; setFile() empties it, or the earlier
    // file's path would still be returned.
    return platform::path::withForwardSlashes(m_file, m_separatedFile);
}

const platform::ModelFields& PluginCrcList_FilesItem::fields()
{
    using M = PluginCrcList_FilesItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("file", &M::m_file)
                              .add("CrcVal", &M::CrcVal, platform::convertCrc32);
    return f;
}

const platform::ModelFields& PluginCrcList_Crc32Item::fields()
{
    using M = PluginCrcList_Crc32Item;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("folder", &M::folder)
                              .add("files", &M::files);
    return f;
}

const platform::ModelFields& PluginCrcList::fields()
{
    using M = PluginCrcList;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields()).add("Crc32", &M::Crc32);
    return f;
}

std::shared_ptr<PluginCrcList> PluginCrcList::fromReply(const std::optional<QVariantMap>& reply)
{
    return reply ? BaseJSONModel::initWithDictionary<PluginCrcList>(*reply) : nullptr;
}
