// The BigFoot file list on any document bytes: read into its models and
// walked into a comparison with an empty AddOns folder, as the tab walks it.
// Every file the run would fetch is saved below the work folder, installed
// below AddOns and fetched below the files' base address.
#include "FuzzSupport.h"
#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/PathString.h"
#include "sources/bigfoot/BigFootFileList.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/common/FileListComparison.h"
#include "utility/FlintwellString.h"

namespace {

// The three roots that checkWalk measures every queued file against. The paths end without a
// slash, because the checks put one in themselves.
const QString kAddOns = QStringLiteral("/fuzz/World/Interface/AddOns");
const QString kWork = QStringLiteral("/fuzz/cache/BigFoot");
// The closing slash of the path matters: the expected address is this path with the file's path
// appended directly, so without it "AddOns" and "Foo/a.lua.z" would run together as
// "AddOnsFoo/a.lua.z".
const QUrl kBase(QStringLiteral("http://127.0.0.1:9/BigFoot/Interface/3.1/Interface/AddOns/"));

// Fills a run through the tab's own walk, then works out again, from each file's relative path
// alone, where it must be saved, installed and fetched. For "Foo/a.lua" the save path has to be
// "/fuzz/cache/BigFoot/Foo/a.lua.z", while the installed path carries no suffix.
void checkWalk(const BigFootFileList& list)
{
    FileUpdater run;
    tabs::FileListComparison::Rule rule;
    rule.addonsPath = kAddOns;
    rule.workPath = kWork;
    rule.fileBaseUrl = kBase;
    rule.suffix = QStringLiteral(".z");
    // The empty attributes map stands for an AddOns folder with nothing in it. The files reach the
    // run during the walk, so the run is only read after it.
    tabs::FileListComparison comparison(FileAttributesMap(), run, rule);
    BigfootViewController::walkFileList(list, comparison);
    if (qsizetype(run.itemCount()) != comparison.foundCount())
        fuzz::fail("the run and the comparison count otherwise");
    for (const auto& item : run.files()) {
        // A contained path must come back unchanged when it is contained a second time. A missing
        // one ends the process here, which is why the checks below may dereference it.
        const std::optional<QString>& relative = item->containedRelativePath();
        if (!relative || platform::path::containedRelativePath(*relative) != *relative)
            fuzz::fail("a file without a contained relative path", item->relativePath());
        if (!platform::path::isStrictlyBelow(kWork, item->rawSavePath())
            || item->rawSavePath() != kWork + QLatin1Char('/') + *relative + rule.suffix)
            fuzz::fail("a file saved outside the work folder", item->rawSavePath());
        const auto installed = platform::path::joinContained(kAddOns, *relative);
        if (!installed || !platform::path::isStrictlyBelow(kAddOns, *installed))
            fuzz::fail("a file installed outside AddOns", *relative);
        // The address is what QUrl makes of the base's path and the file's
        // path (with the suffix) set decoded.
        const QUrl url = item->url();
        const QString written = *relative + rule.suffix;
        // A path that does not decode is used as written. The result is set in decoded mode, so a
        // percent sign still left in it counts as a plain character and does not start an escape.
        QString decoded = Flintwell::URLDecodedString(written).value_or(written);
        // Decoding can bring a slash to the front, and the base path already ends in one.
        if (decoded.startsWith(QLatin1Char('/')))
            decoded.remove(0, 1);
        QUrl expected = kBase;
        expected.setPath(kBase.path(QUrl::FullyDecoded) + decoded, QUrl::DecodedMode);
        if (url.toString(QUrl::FullyEncoded) != expected.toString(QUrl::FullyEncoded))
            fuzz::fail("an address unlike QUrl's", url.toString(QUrl::FullyEncoded) + QStringLiteral(" for ")
                                                       + expected.toString(QUrl::FullyEncoded));
        if (!url.path(QUrl::FullyDecoded).startsWith(kBase.path(QUrl::FullyDecoded)))
            fuzz::fail("a file fetched from elsewhere", url.toString());
    }
}

} // namespace

// Bytes that make no list are a normal outcome and end the input quietly. Broken rules are
// reported only through fuzz::fail, which aborts, so the return value is 0 either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto list = BigFootFileList::fromXmlData(fuzz::bytesOf(data, size));
    if (!list)
        return 0;
    const auto addOns = list->AddOn.value_or(QList<std::shared_ptr<BigFootFileList_AddOnItem>>());
    qsizetype named = 0;
    for (const auto& addOn : addOns) {
        // Ruled out first, since the item is dereferenced next. The results of the three calls
        // below are thrown away: they are made so that the accessors run on whatever text the
        // document held.
        if (!addOn)
            fuzz::fail("an empty add-on item");
        (void)addOn->des().size();
        (void)addOn->toString().size();
        (void)addOn->isLoadOnDemand();
        // A folder name is either absent or non-empty. Each item with a name adds one to the
        // count, repeated names included, and the list of plugin folders must have exactly that
        // size.
        const std::optional<QString> folder = addOn->folderName();
        if (folder && folder->isEmpty())
            fuzz::fail("an empty folder name");
        named += folder ? 1 : 0;
        for (const auto& file : addOn->File.value_or(QList<std::shared_ptr<BigFootFileList_FileItem>>())) {
            if (!file)
                fuzz::fail("an empty file item");
            // Both forms are present or both absent. Backslashes must be gone from the read path
            // without changing its length: a stored "Foo\a.lua" of 9 characters has to read as 9
            // characters.
            const std::optional<QString>& path = file->path();
            if (path.has_value() != file->storedPath().has_value()
                || (path && (path->contains(QLatin1Char('\\')) || path->size() != file->storedPath()->size())))
                fuzz::fail("a path read other than its stored text", path.value_or(QString()));
            if (!folder || !path)
                continue;
            // A refused join is fine, as hostile paths are expected here; only a path that was
            // accepted has to lie below the folder.
            const auto below = platform::path::joinContained(QStringLiteral("/AddOns"), *folder + QLatin1Char('/') + *path);
            if (below && !platform::path::isStrictlyBelow(QStringLiteral("/AddOns"), *below))
                fuzz::fail("a file outside AddOns", *below);
        }
    }
    if (list->allPluginDirs().size() != named)
        fuzz::fail("the folder list misses a named add-on");
    checkWalk(*list);
    return 0;
}
