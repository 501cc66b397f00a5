#include "sources/mogu/MoGuPluginList.h"

#include "platform/XmlDictionaryReader.h"
#include "utility/FlintwellString.h"

QString mogu::orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("(null)");
}

namespace {

// What was read up to an error is never taken for the list: its version
// would make a part of a list current (and cached) for good.
std::shared_ptr<MoGuPluginList> listOf(const std::optional<QVariantMap>& dict, bool complete)
{
    return dict && complete ? BaseJSONModel::initWithDictionary<MoGuPluginList>(*dict) : nullptr;
}

} // namespace

QString MoGuPluginList_PItem::toString() const
{
    return QStringLiteral("%1(v%2)").arg(mogu::orNull(Name), mogu::orNull(Ver));
}

// `installed` is not in the table: it is the tab's own flag, and a list
// that carries the key must not mark anything installed.
const platform::ModelFields& MoGuPluginList_PItem::fields()
{
    static const auto table = platform::ModelFields::of<MoGuPluginList_PItem>(BaseJSONModel::fields())
                                  .add("Name", &MoGuPluginList_PItem::Name)
                                  .add("Ver", &MoGuPluginList_PItem::Ver)
                                  .add("Folder", &MoGuPluginList_PItem::Folder)
                                  .add("Url", &MoGuPluginList_PItem::Url)
                                  .add("Id", &MoGuPluginList_PItem::Id);
    return table;
}

const platform::ModelFields& MoGuPluginList::fields()
{
    static const auto table = platform::ModelFields::of<MoGuPluginList>(BaseJSONModel::fields())
                                  .add("DownLoadUrl", &MoGuPluginList::DownLoadUrl)
                                  .add("P", &MoGuPluginList::P)
                                  .add("ver", &MoGuPluginList::ver);
    return table;
}

std::shared_ptr<MoGuPluginList> MoGuPluginList::fromXmlData(const QByteArray& xml)
{
    bool complete = false;
    const std::optional<QVariantMap> dict = platform::XmlDictionaryReader::dictionaryWithData(xml, &complete);
    return listOf(dict, complete);
}

std::shared_ptr<MoGuPluginList> MoGuPluginList::fromFile(const QString& path)
{
    // Streamed: the list is never in memory as bytes besides its dictionary.
    bool complete = false;
    const std::optional<QVariantMap> dict =
        platform::XmlDictionaryReader::dictionaryWithContentsOfFile(path, &complete);
    return listOf(dict, complete);
}

QStringList MoGuPluginList::infoLines(const QString& text)
{
    return text.split(QStringLiteral("\r\n"));
}

std::optional<QString> MoGuPluginList::listVersionOfLines(const QStringList& lines)
{
    static const QString prefix = QStringLiteral("Plug=");
    for (const QString& line : lines) {
        if (Flintwell::startWith(line, prefix))
            return line.mid(prefix.size());
    }
    return std::nullopt;
}

bool MoGuPluginList::hasVersion(const QString& version) const
{
    return ver && ver->toLower() == version.toLower();
}
