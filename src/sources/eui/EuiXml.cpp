/*
 * Turns the bytes of the EUI description into a tree of model objects and answers the questions
 * asked of that tree. EuiXml::fromXmlData reads the XML into a dictionary and hands it to the base
 * model, with the fields() tables pairing document keys with members. The other methods are
 * queries on what was read and change nothing. Since a part or text may be missing, they fall back
 * to an empty list, an empty text or no value.
 */
#include "sources/eui/EuiXml.h"

#include "platform/XmlDictionaryReader.h"
#include "sources/common/DescribedRow.h"
#include "sources/eui/EuiLocations.h"

namespace {

// Folds a missing and an empty text into one result, so callers need only test for a value. The
// missing case is tested first because an empty optional must not be dereferenced.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// The table is a function-local static: it is built on the first call, and later calls return a
// reference to that same object. It starts from the base model's table, so a new member needs its
// own add() line here.
const platform::ModelFields& EuiXml_Status::fields()
{
    using M = EuiXml_Status;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("lock", &M::lock)
                              .add("warning", &M::warning);
    return f;
}

std::optional<QString> EuiXml_AddOns::addOnsUrl(quint64 edition) const
{
    switch (edition) {
    case 0:
        return nonEmpty(devUrl);
    case 1:
        return nonEmpty(normalUrl);
    case 2:
        return nonEmpty(ptrUrl);
    case 3:
        return nonEmpty(betaUrl);
    default:
        return nonEmpty(gfUrl);
    }
}

const platform::ModelFields& EuiXml_AddOns::fields()
{
    using M = EuiXml_AddOns;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("ptrUrl", &M::ptrUrl)
                              .add("normalUrl", &M::normalUrl)
                              .add("fontUrl", &M::fontUrl)
                              .add("betaUrl", &M::betaUrl)
                              .add("devUrl", &M::devUrl)
                              .add("gfUrl", &M::gfUrl)
                              .add("tfUrl", &M::tfUrl);
    return f;
}

const platform::ModelFields& EuiXml_App::fields()
{
    using M = EuiXml_App;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("ver5", &M::ver5)
                              .add("ver6", &M::ver6)
                              .add("ver3", &M::ver3)
                              .add("md5", &M::md5)
                              .add("ver", &M::ver)
                              .add("url", &M::url);
    return f;
}

// The versions are compared as exact text, not by order: "1.10" against a local "1.9" is an
// update, and so is "1.9" against "1.10". When installed, two missing versions count as equal,
// while one missing version counts as an update.
bool EuiXml_AItem::hasUpdate() const
{
    return !installed || ver != localVer;
}

float EuiXml_AItem::heightForCell() const
{
    return tabs::describedRowHeight(tabs::shownDescript(desc.value_or(QString())));
}

QString EuiXml_AItem::toString() const
{
    // One arg() call fills all three places in a single pass, so a "%2" inside a name or
    // description stays as written.
    return QStringLiteral("%1\t%2\n%3").arg(name.value_or(QString()), ver.value_or(QString()), desc.value_or(QString()));
}

// "A||B|" gives two entries, A and B, and a missing dirlist gives none. A name without a valid
// folder stays in the list with its folder unset, so callers must test folder before using it.
QList<EuiXml_AItem::DirName> EuiXml_AItem::dirNames() const
{
    QList<DirName> names;
    for (const QString& written : dirlist.value_or(QString()).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        names.append({written, eui::itemBelowAddOns(written)});
    return names;
}

// The flags installed, checked and busy have no entry here because they hold local state, not
// document content.
const platform::ModelFields& EuiXml_AItem::fields()
{
    using M = EuiXml_AItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("desc", &M::desc)
                              .add("toc", &M::toc)
                              .add("name", &M::name)
                              .add("ver", &M::ver)
                              .add("url", &M::url)
                              .add("dirlist", &M::dirlist)
                              .add("localVer", &M::localVer);
    return f;
}

const platform::ModelFields& EuiXml_OtherAddOns::fields()
{
    using M = EuiXml_OtherAddOns;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields()).add("A", &M::A);
    return f;
}

float EuiXml_AAItem::heightForCell() const
{
    return tabs::describedRowHeight(tabs::shownDescript(desc.value_or(QString())));
}

QString EuiXml_AAItem::toString() const
{
    return QStringLiteral("%1\n%2").arg(name.value_or(QString()), desc.value_or(QString()));
}

const platform::ModelFields& EuiXml_AAItem::fields()
{
    using M = EuiXml_AAItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("desc", &M::desc)
                              .add("name", &M::name)
                              .add("filelist", &M::filelist)
                              .add("url", &M::url)
                              .add("imgurl", &M::imgurl);
    return f;
}

const platform::ModelFields& EuiXml_Module::fields()
{
    using M = EuiXml_Module;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields()).add("A", &M::A);
    return f;
}

// The text is passed on as read, so it can be present but empty; namesAnyServer filters that case
// itself.
std::optional<QString> EuiXml_Server::server(quint64 line) const
{
    switch (line) {
    case 0:
        return s1;
    case 1:
        return s2;
    case 2:
        return s3;
    case 3:
        return s4;
    default:
        return std::nullopt;
    }
}

const platform::ModelFields& EuiXml_Server::fields()
{
    using M = EuiXml_Server;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("s2", &M::s2)
                              .add("s1", &M::s1)
                              .add("s3", &M::s3)
                              .add("s4", &M::s4);
    return f;
}

// The list is returned by value but its pointers are shared, so a flag set on an item is seen by
// every holder of the description.
QList<std::shared_ptr<EuiXml_AItem>> EuiXml::otherAddOnItems() const
{
    if (!OtherAddOns || !OtherAddOns->A)
        return {};
    return *OtherAddOns->A;
}

bool EuiXml::namesAnyServer() const
{
    if (!Server)
        return false;
    // The bound matches the four indexes server() knows; a further line needs both changed.
    for (quint64 line = 0; line < 4; ++line)
        if (nonEmpty(Server->server(line)))
            return true;
    return false;
}

const platform::ModelFields& EuiXml::fields()
{
    using M = EuiXml;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("Status", &M::Status)
                              .add("AddOns", &M::AddOns)
                              .add("App", &M::App)
                              .add("OtherAddOns", &M::OtherAddOns)
                              .add("Module", &M::Module)
                              .add("Server", &M::Server);
    return f;
}

std::shared_ptr<EuiXml> EuiXml::fromXmlData(const QByteArray& xml)
{
    // A document that stopped part way (cut short, malformed) would pass
    // for a shorter one: it is none.
    bool complete = false;
    // The reader can return a dictionary even for a document it did not finish, so both results
    // are tested before the dictionary is used.
    const std::optional<QVariantMap> dict = platform::XmlDictionaryReader::dictionaryWithData(xml, &complete);
    if (!dict || !complete)
        return nullptr;
    return BaseJSONModel::initWithDictionary<EuiXml>(*dict);
}
