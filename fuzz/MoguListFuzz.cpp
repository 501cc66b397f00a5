// The Mogu add-on list on any document bytes: read into its models from
// memory and from a file in pieces of a few bytes (which must agree), and
// each entry's folder and archive as the tab places them.
#include "FuzzSupport.h"
#include "platform/PathString.h"
#include "platform/XmlDictionaryReader.h"
#include "sources/mogu/MoGuPluginList.h"

namespace {

using Entries = QList<std::shared_ptr<MoGuPluginList_PItem>>;

// Compares what both readings produced, entry by entry and in order. `installed` is left out; the
// entry loop below checks it for the list read from memory.
bool sameList(const MoGuPluginList& a, const MoGuPluginList& b)
{
    // Presence of P is compared here because value_or below makes a missing list and an empty one
    // look the same.
    if (a.DownLoadUrl != b.DownLoadUrl || a.ver != b.ver || a.P.has_value() != b.P.has_value())
        return false;
    const Entries left = a.P.value_or(Entries());
    const Entries right = b.P.value_or(Entries());
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i)
        if (left[i]->Name != right[i]->Name || left[i]->Ver != right[i]->Ver || left[i]->Folder != right[i]->Folder
            || left[i]->Url != right[i]->Url || left[i]->Id != right[i]->Id)
            return false;
    return true;
}

// A path that joinContained refuses passes; the check fails only for one it accepts that is not
// strictly below `base`.
void checkContained(const QString& base, const std::optional<QString>& relative, const char* what)
{
    const auto below = relative ? platform::path::joinContained(base, *relative) : std::nullopt;
    if (below && !platform::path::isStrictlyBelow(base, *below))
        fuzz::fail(what, *below);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto list = MoGuPluginList::fromXmlData(fuzz::bytesOf(data, size));
    fuzz::Sandbox& box = fuzz::Sandbox::shared();
    box.reset(data, size);
    // Pieces of 1 to 29 bytes, chosen by the input's size so that a failure repeats: 30 bytes of
    // input give pieces of 2. Such pieces can split tags and multi-byte characters.
    platform::XmlDictionaryReader::setFilePieceSizeForTesting(qint64(1 + size % 29));
    const auto fromFile = MoGuPluginList::fromFile(box.archivePath());
    // The setting outlasts the call, so it is put back before anything else is read.
    platform::XmlDictionaryReader::setFilePieceSizeForTesting(0);
    // Once both agree on being present, testing `list` alone makes both dereferences valid.
    if (bool(list) != bool(fromFile) || (list && !sameList(*list, *fromFile)))
        fuzz::fail("a file reads other than the same bytes in memory");
    if (!list)
        return 0;
    if (list->ver && !list->hasVersion(*list->ver))
        fuzz::fail("a version unlike itself", *list->ver);
    for (const auto& entry : list->P.value_or(Entries())) {
        if (!entry)
            fuzz::fail("an empty entry");
        if (entry->installed)
            fuzz::fail("an entry read as installed");
        (void)entry->toString().size();
        checkContained(QStringLiteral("/AddOns"), entry->Folder, "an add-on folder outside AddOns");
        checkContained(QStringLiteral("/cache/mogu"), entry->Url, "an archive outside the cache");
    }
    return 0;
}
