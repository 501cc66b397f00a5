#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "platform/FWError.h"

namespace platform {

// Caps of one archive operation, checked while the data streams (an entry
// that claims less than it holds is stopped there too). They fit add-ons
// with room to spare: the largest single files are fonts and sound packs
// of tens of MB, whole add-on packs a few hundred MB in a few thousand
// files.
struct ArchiveLimits {
    qint64 maxEntryBytes = qint64(256) << 20; // one entry's data
    qint64 maxTotalBytes = qint64(1) << 30;   // all data the operation unpacks
    int maxEntries = 20000;                   // entries of the archive
    // A ZIP's central directory (its entry records from the first to the end
    // record). libarchive reads all of it into memory when it opens the
    // archive, so an archive whose directory or entry count runs over a cap
    // is refused before it is opened.
    qint64 maxDirectoryBytes = qint64(8) << 20;
};

// Reading of downloaded archives over libarchive. Every operation enables the
// one format it expects and no filters, streams entry data in chunks, and
// refuses an entry that is a link, a device, encrypted or larger than the
// size cap; where the entry's name says where it goes, also one without a
// UTF-8 name or whose name is absolute or climbs with "..". Names are read
// with "\" as a separator (archives made on Windows) and compared as UTF-8
// texts. Nothing is written outside the target: every
// entry name goes through path::joinContained. A file is written to a
// temporary file in its folder and renamed over the old one, so a failure
// leaves the old file as it was. A damaged archive (bad CRC, truncated, not
// an archive of the format at all) is a failure, never a success.
//
// All operations are reentrant (each call opens its own reader); libarchive
// needs a UTF-8 LC_CTYPE for non-ASCII names (main() sets it).
class ArchiveReader {
public:
    enum ErrorCode {
        kOpenFailed = 1,   // no archive of the expected format
        kNoEntry = 2,      // empty archive, or no entry of the wanted name
        kEntryRefused = 3, // link, device, folder, encrypted, or a name unsafe where it is a path
        kReadFailed = 4,   // damaged data (CRC, truncation, unsupported method)
        kTooLarge = 5,     // a cap of ArchiveLimits stopped it (never a skip)
        kWriteFailed = 6,  // the output could not be written
    };

    // The caps every operation uses unless it is given others.
    // Process-wide; tests lower them.
    static ArchiveLimits limits();
    static void setLimits(const ArchiveLimits& limits);
    // The per-entry cap alone; a value of 0 or less restores the default.
    static constexpr qint64 kDefaultMaxEntrySize = ArchiveLimits().maxEntryBytes;
    static qint64 maxEntrySize();
    static void setMaxEntrySize(qint64 bytes);

    // ZIP, first entry in central-directory order, whatever its name (it
    // decides nothing, so it need be neither UTF-8 nor safe as a path),
    // written to `destinationFile`. An archive without entries, or whose
    // first entry is no regular file or is encrypted, fails. `entryName`
    // gets the name (a name that is not UTF-8 with replacement characters).
    static bool extractFirstZipEntry(const QString& archivePath, const QString& destinationFile,
                                     QString* entryName = nullptr, FWError* error = nullptr,
                                     const ArchiveLimits& limits = ArchiveReader::limits());
    // ZIP, first entry written below `folder` under its own name, which must
    // be safe; `writtenFile` receives the full path.
    static bool extractFirstZipEntryToFolder(const QString& archivePath, const QString& folder,
                                             QString* writtenFile = nullptr, FWError* error = nullptr,
                                             const ArchiveLimits& limits = ArchiveReader::limits());
    // ZIP, the first entry's bytes in memory (at most `maxBytes`); names as
    // for extractFirstZipEntry.
    static std::optional<QByteArray> readFirstZipEntry(const QString& archivePath, qint64 maxBytes,
                                                       QString* entryName = nullptr, FWError* error = nullptr,
                                                       const ArchiveLimits& limits = ArchiveReader::limits());

    // The size the first ZIP entry, or the named 7z entry, declares (what
    // the operations above write at most), read from the archive's
    // directory without unpacking anything; missing when the archive cannot
    // be read, has no such entry or declares no size (`error` says which).
    static std::optional<qint64> firstZipEntrySize(const QString& archivePath, FWError* error = nullptr,
                                                   const ArchiveLimits& limits = ArchiveReader::limits());
    static std::optional<qint64> entry7zSize(const QString& archivePath, const QString& entryName,
                                             FWError* error = nullptr,
                                             const ArchiveLimits& limits = ArchiveReader::limits());

    // 7z, the one entry whose whole stored name equals `entryName` (folder
    // entries passed over; an entry inside a folder of the archive does not
    // match a bare name), written to `destinationFile`. The entries before
    // it count toward the total cap: in a solid archive they are unpacked
    // to be passed.
    static bool extract7zEntry(const QString& archivePath, const QString& entryName,
                               const QString& destinationFile, FWError* error = nullptr,
                               const ArchiveLimits& limits = ArchiveReader::limits());

    // ZIP, every entry in archive order below `destinationFolder` (made when
    // missing): folder entries make folders, file entries replace files.
    // An entry that is refused, unreadable or cannot be written is passed
    // over and the next one handled. An archive that cannot be opened or
    // read through fails, and so does one that a cap stops (kTooLarge):
    // with more entries than the cap, or declaring more data than the total
    // cap, before anything is written; with data that runs over a cap, at
    // that entry (entries before it stay written; `result` says what was
    // done). `progress` is called before each entry with its number (1 to
    // count), the count and its name (for display; a name that is not
    // UTF-8 shows with replacement characters).
    struct FolderResult {
        int entryCount = 0;
        int written = 0;          // files written and folders made
        QStringList passedOver;   // display names of the entries passed over
    };
    using EntryProgress = std::function<void(int number, int count, const QString& name)>;
    static bool extractZipToFolder(const QString& archivePath, const QString& destinationFolder,
                                   const EntryProgress& progress = {}, FolderResult* result = nullptr,
                                   FWError* error = nullptr,
                                   const ArchiveLimits& limits = ArchiveReader::limits());

    // RAR (4 or 5), the whole archive below `destinationFolder` (made when
    // missing), replacing existing files, without a password. Stops with a
    // failure at the first entry that is refused, cannot be read or
    // written, or runs over a cap (entries before it stay written).
    static bool extractRarToFolder(const QString& archivePath, const QString& destinationFolder,
                                   FWError* error = nullptr,
                                   const ArchiveLimits& limits = ArchiveReader::limits());
};

// libarchive needs a UTF-8 character type or it drops non-ASCII names: every
// program that unpacks calls this once at start, after any application
// object (whose constructor takes the environment's).
void useUtf8CharacterType();

} // namespace platform
