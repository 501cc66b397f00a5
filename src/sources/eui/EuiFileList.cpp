/*
 * Maps the XML file list onto model objects: the bytes become a dictionary, and the `fields()`
 * tables tell the base model which key fills which member. Each table extends the base model's own
 * and is built once, on first use.
 */
#include "sources/eui/EuiFileList.h"

#include "platform/XmlDictionaryReader.h"

// A stored "Interface\AddOns\A.toc" is returned as "Interface/AddOns/A.toc"; an absent path stays
// absent instead of becoming empty.
std::optional<QString> EuiFileList_FileItem::Url() const
{
    if (!m_Url)
        return std::nullopt;
    QString url = *m_Url;
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return url;
}

const platform::ModelFields& EuiFileList_FileItem::fields()
{
    using M = EuiFileList_FileItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("Md5", &M::Md5)
                              .add("Url", &M::m_Url);
    return f;
}

const platform::ModelFields& EuiFileList_DeleteFileItem::fields()
{
    using M = EuiFileList_DeleteFileItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("name", &M::name)
                              .add("type", &M::type);
    return f;
}

const platform::ModelFields& EuiFileList::fields()
{
    using M = EuiFileList;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("DeleteFile", &M::DeleteFile)
                              .add("Ver", &M::Ver)
                              .add("File", &M::File);
    return f;
}

std::shared_ptr<EuiFileList> EuiFileList::fromXmlData(const QByteArray& xml)
{
    // A document that stopped part way (cut short, malformed) would pass
    // for a shorter one: it is none.
    bool complete = false;
    const std::optional<QVariantMap> dict = platform::XmlDictionaryReader::dictionaryWithData(xml, &complete);
    // Both tests are needed: a dictionary can come back although the document was not read to its
    // end.
    if (!dict || !complete)
        return nullptr;
    return BaseJSONModel::initWithDictionary<EuiFileList>(*dict);
}
