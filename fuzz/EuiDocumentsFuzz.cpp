// The EUI documents on any bytes: the description "eui.xml" and the file
// list "euilist.xml" read into their models, only when the document was
// read to its end, with the lines, editions and paths the tab uses.
#include "FuzzSupport.h"
#include "platform/PathString.h"
#include "platform/XmlDictionaryReader.h"
#include "sources/eui/EuiFileList.h"
#include "sources/eui/EuiXml.h"

namespace {

// The flag starts false and is read only after the call that may set it, so a document without a
// dictionary and one that broke off both give false.
bool readWhole(const QByteArray& xml)
{
    bool complete = false;
    return platform::XmlDictionaryReader::dictionaryWithData(xml, &complete) && complete;
}

void checkDescription(const EuiXml& description)
{
    bool named = false;
    for (quint64 line = 0; line < 6; ++line) {
        const auto server = description.Server ? description.Server->server(line) : std::nullopt;
        if (line >= 4 && server)
            fuzz::fail("a server beyond the four lines");
        named = named || (server && !server->isEmpty());
        if (description.AddOns) {
            const auto edition = description.AddOns->addOnsUrl(line);
            if (edition && edition->isEmpty())
                fuzz::fail("an empty edition folder");
        }
    }
    if (named != description.namesAnyServer())
        fuzz::fail("namesAnyServer and the lines disagree");
    for (const auto& item : description.otherAddOnItems()) {
        if (!item)
            fuzz::fail("an empty optional add-on");
        // These flags describe the local machine, so whatever attributes the document carries, a
        // freshly read item must have all three unset and report an update.
        if (item->installed || item->checked || item->busy || !item->hasUpdate())
            fuzz::fail("local flags read from the document");
        (void)item->toString().size();
        // One attribute lists several folders: "A|B" is checked as "A" and then "B". A folder that
        // joinContained refuses passes.
        for (const QString& folder : item->dirlist.value_or(QString()).split(QLatin1Char('|'))) {
            const auto below = platform::path::joinContained(QStringLiteral("/AddOns"), folder);
            if (below && !platform::path::isStrictlyBelow(QStringLiteral("/AddOns"), *below))
                fuzz::fail("an optional add-on folder outside AddOns", *below);
        }
    }
    if (description.Module)
        for (const auto& item : description.Module->A.value_or(QList<std::shared_ptr<EuiXml_AAItem>>()))
            (void)item->toString().size();
}

// Checks the paths as read, with backslashes gone, and makes sure that list entries are never
// null.
void checkFileList(const EuiFileList& list)
{
    for (const auto& file : list.File.value_or(QList<std::shared_ptr<EuiFileList_FileItem>>())) {
        if (!file)
            fuzz::fail("an empty file item");
        const auto url = file->Url();
        if (url.has_value() != file->storedUrl().has_value() || (url && url->contains(QLatin1Char('\\'))))
            fuzz::fail("a path read other than its stored text", url.value_or(QString()));
        // Compares whole segments, so "a..b" is accepted while a ".." standing between slashes is
        // not. A path that was refused has nothing to check.
        if (const auto relative = url ? platform::path::containedRelativePath(*url) : std::nullopt)
            if (relative->split(QLatin1Char('/')).contains(QStringLiteral("..")))
                fuzz::fail("a contained path with ..", *relative);
    }
    for (const auto& entry : list.DeleteFile.value_or(QList<std::shared_ptr<EuiFileList_DeleteFileItem>>()))
        if (!entry)
            fuzz::fail("an empty removal item");
}

} // namespace

// The same bytes go to both readers, and either may refuse them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml = fuzz::bytesOf(data, size);
    const auto description = EuiXml::fromXmlData(xml);
    const auto list = EuiFileList::fromXmlData(xml);
    // The third parse is made only when a model came out, to confirm that no reader accepts a
    // document cut off part way.
    if ((description || list) && !readWhole(xml))
        fuzz::fail("a document that stopped part way was read");
    if (description)
        checkDescription(*description);
    if (list)
        checkFileList(*list);
    return 0;
}
