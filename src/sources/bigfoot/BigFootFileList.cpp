/*
 * Turns the XML file list into model objects and derives from them what the tab shows and
 * compares. fromXmlData() parses the bytes to a dictionary and has the model base fill the
 * objects; each class's fields() table ties document keys to members. From the filled members come
 * the row texts, the folder names and the file paths, the last two worked out once and kept.
 */
#include "sources/bigfoot/BigFootFileList.h"

#include "platform/PathString.h"
#include "platform/XmlDictionaryReader.h"
#include "sources/common/DescribedRow.h"

const std::optional<QString>& BigFootFileList_FileItem::path() const
{
    // The outer optional of m_separatedPath tells whether the path has been worked out, the inner
    // one whether there is a path. setPath() empties the outer one so that the next call works it
    // out anew.
    return platform::path::withForwardSlashes(m_path, m_separatedPath);
}

platform::ModelFields::KeyMapper BigFootFileList_FileItem::keyMapper()
{
    return &platform::dashedKey;
}

const platform::ModelFields& BigFootFileList_FileItem::fields()
{
    using M = BigFootFileList_FileItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .withKeyMapper(keyMapper())
                              .add("path", &M::m_path)
                              .add("checksum", &M::checksum);
    return f;
}

platform::ModelFields::KeyMapper BigFootFileList_AddOnItem::keyMapper()
{
    return &platform::dashedKey;
}

const platform::ModelFields& BigFootFileList_AddOnItem::fields()
{
    using M = BigFootFileList_AddOnItem;
    // The names are given with "_" and dashed by the mapper: "X_Revision" is read from
    // "X-Revision". A new property needs its member and an entry here.
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .withKeyMapper(keyMapper())
                              .add("Notes", &M::Notes)
                              .add("Title_zhCN", &M::Title_zhCN)
                              .add("Title_zhTW", &M::Title_zhTW)
                              .add("name", &M::name)
                              .add("File", &M::File)
                              .add("Author", &M::Author)
                              .add("Notes_zhTW", &M::Notes_zhTW)
                              .add("X_Revision", &M::X_Revision)
                              .add("Dependencies", &M::Dependencies)
                              .add("Notes_zhCN", &M::Notes_zhCN)
                              .add("Title", &M::Title)
                              .add("LoadOnDemand", &M::LoadOnDemand);
    return f;
}

std::optional<QString> BigFootFileList_AddOnItem::folderName() const
{
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

bool BigFootFileList_AddOnItem::isLoadOnDemand() const
{
    // A missing value counts as not loadable on demand, as does "0".
    return LoadOnDemand && platform::leadingDecimalInteger<qint64>(*LoadOnDemand) == 1;
}

QString BigFootFileList_AddOnItem::des() const
{
    QString text;
    if (name)
        text += *name + QLatin1Char('\n');
    if (Dependencies)
        text += QStringLiteral("依赖%1\t").arg(*Dependencies);
    if (X_Revision)
        text += QStringLiteral("%1修订\t").arg(*X_Revision);
    // The load line is written in any case. Name "Foo", dependency "Bar", revision "12" and
    // LoadOnDemand "1" give "Foo", a line break, "依赖Bar", a tab, "12修订", a tab and "可按需加载" with a
    // line break.
    text += isLoadOnDemand() ? QStringLiteral("可按需加载\n") : QStringLiteral("必须加载\n");
    if (Notes_zhCN)
        text += *Notes_zhCN;
    return text;
}

float BigFootFileList_AddOnItem::heightForCell() const
{
    return tabs::describedRowHeight(des());
}

QString BigFootFileList_AddOnItem::toString() const
{
    // The values go in through one arg() call, which fills the places in a single pass: a "%1"
    // inside a note is not taken for a place.
    return QStringLiteral("%1 \t 作者：%2\n依赖：%3\t修订：%4\t按需加载：%5\n描述：%6")
        .arg(Title_zhCN.value_or(QString()), Author.value_or(QStringLiteral("未知")),
             Dependencies.value_or(QStringLiteral("无")), X_Revision.value_or(QString()),
             isLoadOnDemand() ? QStringLiteral("是") : QStringLiteral("否"), Notes_zhCN.value_or(QString()));
}

platform::ModelFields::KeyMapper BigFootFileList::keyMapper()
{
    return &platform::dashedKey;
}

const platform::ModelFields& BigFootFileList::fields()
{
    using M = BigFootFileList;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .withKeyMapper(keyMapper())
                              .add("AddOn", &M::AddOn)
                              .add("version", &M::version);
    return f;
}

const QStringList& BigFootFileList::allPluginDirs() const
{
    // The kept list does not follow later changes of AddOn, so AddOn must be filled before the
    // first call. Without AddOn an empty list is kept.
    if (!m_allPluginDirs) {
        QStringList names;
        if (AddOn) {
            names.reserve(AddOn->size());
            for (const auto& item : *AddOn)
                if (const auto folder = item ? item->folderName() : std::nullopt)
                    names.append(*folder);
        }
        m_allPluginDirs = std::move(names);
    }
    return *m_allPluginDirs;
}

std::shared_ptr<BigFootFileList> BigFootFileList::fromXmlData(const QByteArray& xml)
{
    const std::optional<QVariantMap> dict = platform::XmlDictionaryReader::dictionaryWithData(xml);
    if (!dict)
        return nullptr;
    return BaseJSONModel::initWithDictionary<BigFootFileList>(*dict);
}
