// The ZIP readers on any bytes: the first entry into a fixed file and into
// memory (which must agree), the first entry below a folder under its own
// name, and a whole ZIP into a folder.
#include "FuzzSupport.h"

using platform::ArchiveReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox& box = fuzz::Sandbox::shared();
    box.reset(data, size);
    const platform::ArchiveLimits limits = fuzz::fuzzLimits();
    const QString archive = box.archivePath();
    const QString fixed = box.outPath() + QStringLiteral("/fixed.bin");

    // The file is read inside the operation because the next run empties "out"; the later
    // comparisons need this copy.
    const auto [written, onDisk] = box.run("extractFirstZipEntry", [&] {
        const bool ok = ArchiveReader::extractFirstZipEntry(archive, fixed, nullptr, nullptr, limits);
        QFile file(fixed);
        return std::pair{ok, file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt};
    });
    // Success must leave a readable file and failure must leave none.
    if (written != onDisk.has_value())
        fuzz::fail("extractFirstZipEntry", QStringLiteral("outcome and file disagree"));
    // Given the same entry cap as the extraction to disk, so that both accept or refuse the same
    // entry; a refusal is an empty optional on both sides.
    const auto inMemory = box.run("readFirstZipEntry", [&] {
        return ArchiveReader::readFirstZipEntry(archive, limits.maxEntryBytes, nullptr, nullptr, limits);
    });
    if (inMemory != onDisk)
        fuzz::fail("readFirstZipEntry", QStringLiteral("differs from extractFirstZipEntry"));

    box.run("extractFirstZipEntryToFolder", [&] {
        QString file;
        const bool ok = ArchiveReader::extractFirstZipEntryToFolder(archive, box.outPath(), &file, nullptr, limits);
        // The slash matters: without it a sibling such as "out2/x" would pass as being inside
        // "out".
        if (ok && !file.startsWith(box.outPath() + QLatin1Char('/')))
            fuzz::fail("extractFirstZipEntryToFolder", QStringLiteral("wrote ") + file);
        return ok;
    });
    box.run("extractZipToFolder", [&] {
        ArchiveReader::FolderResult result;
        const bool ok = ArchiveReader::extractZipToFolder(archive, box.outPath(), {}, &result, nullptr, limits);
        // An entry is either written or passed over, so 2 written and 1 passed over need a count
        // of at least 3.
        if (result.written + result.passedOver.size() > result.entryCount)
            fuzz::fail("extractZipToFolder", QStringLiteral("handled more entries than it counted"));
        return ok;
    });
    return 0;
}
