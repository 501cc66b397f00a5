#include "platform/ArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <clocale>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/AtomicOutputFile.h"
#include "platform/PathString.h"

namespace platform {

namespace {

std::mutex g_limitsMutex;
ArchiveLimits g_limits;

constexpr size_t kChunk = 64 * 1024;

enum class Format { Zip, SevenZip, Rar };

const char* formatName(Format format)
{
    switch (format) {
    case Format::Zip:
        return "ZIP";
    case Format::SevenZip:
        return "7z";
    case Format::Rar:
        return "RAR";
    }
    return "";
}

FWError archiveError(ArchiveReader::ErrorCode code, const QString& archivePath, const QString& reason,
                     const QString& entry = QString())
{
    static const char* const kDomains[] = {
        "", "The archive cannot be opened", "The archive has no such entry", "The archive entry is refused",
        "The archive entry cannot be read", "The archive entry is too large", "The archive entry cannot be written",
    };
    QVariantMap info{{QStringLiteral("path"), archivePath}, {QStringLiteral("reason"), reason}};
    if (!entry.isEmpty())
        info.insert(QStringLiteral("entry"), entry);
    return FWError(QString::fromLatin1(kDomains[code]), code, info);
}

QString libarchiveMessage(archive* a)
{
    const char* message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

// The bytes of a file at given offsets, read a piece at a time.
class FileWindow {
public:
    explicit FileWindow(QFile& file)
        : m_file(file)
        , m_size(file.size())
    {
    }
    qint64 size() const { return m_size; }
    // `n` bytes at `pos`; empty where the file holds fewer.
    QByteArrayView at(qint64 pos, qint64 n)
    {
        if (pos < 0 || n <= 0 || n > m_size || pos > m_size - n)
            return {};
        if (pos < m_start || pos + n > m_start + m_buffer.size()) {
            if (!m_file.seek(pos))
                return {};
            m_buffer = m_file.read(qMax<qint64>(n, qint64(kChunk)));
            m_start = pos;
            if (m_buffer.size() < n)
                return {};
        }
        return QByteArrayView(m_buffer).sliced(pos - m_start, n);
    }

private:
    QFile& m_file;
    qint64 m_size;
    qint64 m_start = 0;
    QByteArray m_buffer;
};

template <class T>
T littleEndianAt(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.data() + at);
}

// Why a ZIP must not be opened: libarchive's seekable reader takes the whole
// central directory into memory at the first header, one record per entry,
// before any entry could be counted. It finds the last end record in the
// file's tail and reads records from where that (or the ZIP64 end record it
// points to) places the directory, up to an end record. So the counts and
// sizes the end records declare are held to the caps, and the records
// themselves are walked (a few bytes each) from every place the reader may
// start. An archive without a readable end record is left to libarchive,
// which fails to open it.
std::optional<QString> zipDirectoryRefusal(const QString& path, const ArchiveLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileWindow window(file);
    constexpr qint64 kEndSize = 22;
    constexpr qint64 kMaxComment = 0xFFFF;
    const qint64 tailStart = qMax<qint64>(0, window.size() - kEndSize - kMaxComment);
    const QByteArrayView tail = window.at(tailStart, window.size() - tailStart);
    if (tail.size() < kEndSize)
        return std::nullopt;
    qint64 end = -1;
    for (qsizetype i = tail.size() - kEndSize; i >= 0 && end < 0; --i) {
        if (tail.sliced(i, 4) == QByteArrayView("PK\x05\x06", 4))
            end = tailStart + i;
    }
    if (end < 0)
        return std::nullopt;
    const QByteArray record = window.at(end, kEndSize).toByteArray();
    const auto tooMany = [&](quint64 count) {
        return QStringLiteral("%1 entries declared, more than %2").arg(count).arg(limits.maxEntries);
    };
    const auto tooLarge = [&](quint64 bytes) {
        return QStringLiteral("central directory of %1 bytes, more than %2").arg(bytes).arg(limits.maxDirectoryBytes);
    };
    const auto overEntries = [&](quint64 count) { return count > quint64(qMax(limits.maxEntries, 0)); };
    const auto overBytes = [&](quint64 bytes) { return bytes > quint64(qMax<qint64>(limits.maxDirectoryBytes, 0)); };

    // A ZIP64 locator just before the end record points to the ZIP64 end record.
    std::vector<qint64> starts;
    bool zip64 = false;
    if (const QByteArrayView locator = window.at(end - 20, 20);
        !locator.isEmpty() && locator.first(4) == QByteArrayView("PK\x06\x07", 4)) {
        zip64 = true;
        const quint64 at = littleEndianAt<quint64>(locator, 8);
        const QByteArrayView record64 = at < quint64(window.size()) ? window.at(qint64(at), 56) : QByteArrayView();
        if (!record64.isEmpty() && record64.first(4) == QByteArrayView("PK\x06\x06", 4)) {
            const QByteArray r = record64.toByteArray();
            const quint64 entries = littleEndianAt<quint64>(r, 32);
            const quint64 bytes = littleEndianAt<quint64>(r, 40);
            const quint64 offset = littleEndianAt<quint64>(r, 48);
            if (overEntries(entries))
                return tooMany(entries);
            if (overBytes(bytes))
                return tooLarge(bytes);
            if (offset < quint64(window.size()))
                starts.push_back(qint64(offset));
        }
    }
    // Where ZIP64 is in use, the end record's fields may hold their largest
    // values as "see the ZIP64 record".
    const quint16 entries = littleEndianAt<quint16>(record, 10);
    const quint32 bytes = littleEndianAt<quint32>(record, 12);
    const quint32 offset = littleEndianAt<quint32>(record, 16);
    if (overEntries(entries) && !(zip64 && entries == 0xFFFF))
        return tooMany(entries);
    if (overBytes(bytes) && !(zip64 && bytes == 0xFFFFFFFF))
        return tooLarge(bytes);
    starts.push_back(qint64(offset));
    if (bytes <= end)
        starts.push_back(end - qint64(bytes)); // data put before the archive moves the directory

    for (const qint64 start : starts) {
        qint64 at = start;
        for (int count = 0;;) {
            const QByteArrayView signature = window.at(at, 4);
            // An end record, or no directory the reader could read from here.
            if (signature != QByteArrayView("PK\x01\x02", 4))
                break;
            const QByteArrayView head = window.at(at, 46);
            if (head.isEmpty())
                break;
            if (++count > limits.maxEntries)
                return QStringLiteral("more than %1 entries").arg(limits.maxEntries);
            at += 46 + qint64(littleEndianAt<quint16>(head, 28)) + littleEndianAt<quint16>(head, 30)
                  + littleEndianAt<quint16>(head, 32);
            if (overBytes(quint64(at - start)))
                return tooLarge(quint64(at - start));
        }
    }
    return std::nullopt;
}

// One open reader of one format.
class Reader {
public:
    Reader(QString path, Format format, const ArchiveLimits& limits)
        : m_path(std::move(path))
        , m_a(archive_read_new())
        , m_limits(limits)
    {
        switch (format) {
        case Format::Zip:
            // The central directory gives the entries in their listed order.
            archive_read_support_format_zip_seekable(m_a);
            break;
        case Format::SevenZip:
            archive_read_support_format_7zip(m_a);
            break;
        case Format::Rar:
            archive_read_support_format_rar(m_a);
            archive_read_support_format_rar5(m_a);
            break;
        }
        m_format = format;
    }
    ~Reader() { archive_read_free(m_a); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool open(FWError* error)
    {
        if (m_format == Format::Zip) {
            if (const auto why = zipDirectoryRefusal(m_path, m_limits)) {
                setError(error, archiveError(ArchiveReader::kTooLarge, m_path, *why));
                return false;
            }
        }
        if (archive_read_open_filename(m_a, QFile::encodeName(m_path).constData(), kChunk) != ARCHIVE_OK) {
            setError(error, archiveError(ArchiveReader::kOpenFailed, m_path,
                                         QStringLiteral("no %1 archive: ").arg(QLatin1String(formatName(m_format)))
                                             + libarchiveMessage(m_a)));
            return false;
        }
        return true;
    }

    // 1 an entry, 0 the end, -1 an error (set).
    int next(archive_entry** entry, FWError* error)
    {
        const int r = archive_read_next_header(m_a, entry);
        if (r == ARCHIVE_EOF)
            return 0;
        // A warning here is about the name's conversion; the name check decides.
        if (r == ARCHIVE_OK || r == ARCHIVE_WARN)
            return 1;
        setError(error, archiveError(ArchiveReader::kReadFailed, m_path, libarchiveMessage(m_a)));
        return -1;
    }

    archive* handle() const { return m_a; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    archive* m_a;
    ArchiveLimits m_limits;
    Format m_format = Format::Zip;
};

// What an entry header tells.
struct Entry {
    std::optional<QString> name; // UTF-8 name with "/" separators and no trailing "/"
    QString displayName;
    bool isDirectory = false;
    bool isRegular = false;
    bool isLink = false;
    bool encrypted = false;
    qint64 declaredSize = -1;
};

Entry describe(archive_entry* e)
{
    Entry entry;
    const char* utf8 = archive_entry_pathname_utf8(e);
    const char* raw = utf8 ? utf8 : archive_entry_pathname(e);
    if (raw) {
        const QByteArray bytes(raw);
        entry.displayName = QString::fromUtf8(bytes);
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString name = strict(bytes);
        if (!strict.hasError() && !bytes.isEmpty()) {
            // Archives made on Windows separate with "\".
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
                name.chop(1);
            entry.name = name;
        }
    }
    const auto type = archive_entry_filetype(e);
    entry.isDirectory = type == AE_IFDIR;
    entry.isRegular = type == AE_IFREG;
    entry.isLink = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
    entry.encrypted = archive_entry_is_encrypted(e) != 0;
    if (archive_entry_size_is_set(e))
        entry.declaredSize = archive_entry_size(e);
    return entry;
}

// Whether an entry's name picks where it is written. Where it does not (one
// entry into a fixed destination), any name will do: GBK names from Chinese
// archivers, or ones that would be unsafe as paths.
enum class NameUse { Path, Ignored };

// Why an entry may not be written (nothing when it may). Folders pass only
// where the operation makes folders.
std::optional<QString> refusal(const Entry& entry, bool folderAllowed, NameUse nameUse = NameUse::Path)
{
    if (!entry.name && nameUse == NameUse::Path)
        return QStringLiteral("name is not UTF-8");
    if (entry.encrypted)
        return QStringLiteral("encrypted");
    if (entry.isLink)
        return QStringLiteral("link");
    if (entry.isDirectory && !folderAllowed)
        return QStringLiteral("folder");
    if (!entry.isDirectory && !entry.isRegular)
        return QStringLiteral("device or special file");
    // Absolute names, "..", control characters: the same judge as for every
    // outside path.
    if (nameUse == NameUse::Path && !path::joinContained(QStringLiteral("/"), *entry.name))
        return QStringLiteral("unsafe name");
    return std::nullopt;
}

// What one operation may still unpack: bytes over all its entries, and
// entries.
class Budget {
public:
    explicit Budget(const ArchiveLimits& limits)
        : m_limits(limits)
    {
    }

    // Counts one more entry of the archive; false past the cap (the error set).
    bool countEntry(const QString& archivePath, FWError* error)
    {
        if (++m_entries <= m_limits.maxEntries)
            return true;
        setError(error, tooManyEntries(archivePath));
        return false;
    }
    FWError tooManyEntries(const QString& archivePath) const
    {
        return archiveError(ArchiveReader::kTooLarge, archivePath,
                            QStringLiteral("more than %1 entries").arg(m_limits.maxEntries));
    }

    // Takes `bytes` of unpacked data; false when that runs over a cap. With
    // `entryBytes`, the entry's data so far (the entry cap applies to it).
    bool spend(qint64 bytes, qint64 entryBytes, QString* why)
    {
        m_total += bytes;
        if (entryBytes > m_limits.maxEntryBytes) {
            *why = QStringLiteral("entry above %1 bytes").arg(m_limits.maxEntryBytes);
            return false;
        }
        if (m_total > m_limits.maxTotalBytes) {
            *why = QStringLiteral("archive above %1 bytes in all").arg(m_limits.maxTotalBytes);
            return false;
        }
        return true;
    }

private:
    ArchiveLimits m_limits;
    qint64 m_total = 0;
    int m_entries = 0;
};

// Streams the current entry's data to `sink` in chunks, within the budget,
// within `cap` and within the size the entry declares: libarchive would
// stream all of an entry that lies about its size before it complains.
bool streamData(Reader& reader, const Entry& entry, Budget& budget, qint64 cap,
                const std::function<bool(const char*, qint64)>& sink, FWError* error)
{
    const QString name = entry.displayName;
    const auto tooLarge = [&](const QString& why) {
        setError(error, archiveError(ArchiveReader::kTooLarge, reader.path(), why, name));
        return false;
    };
    QString why;
    if (entry.declaredSize > cap)
        return tooLarge(QStringLiteral("declared %1 bytes, more than %2").arg(entry.declaredSize).arg(cap));
    // The declared size is spent at once, so a cap stops the entry before
    // any of it is written; what it holds is checked against it as it comes.
    if (entry.declaredSize > 0 && !budget.spend(entry.declaredSize, entry.declaredSize, &why))
        return tooLarge(QStringLiteral("declared %1 bytes: ").arg(entry.declaredSize) + why);
    auto buffer = std::make_unique<char[]>(kChunk);
    qint64 total = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.handle(), buffer.get(), kChunk);
        if (n == 0)
            return true;
        if (n < 0) {
            // Bad CRC, truncation, an unsupported method or a passphrase.
            setError(error, archiveError(ArchiveReader::kReadFailed, reader.path(),
                                         libarchiveMessage(reader.handle()), name));
            return false;
        }
        total += n;
        if (entry.declaredSize >= 0 && total > entry.declaredSize)
            return tooLarge(QStringLiteral("more data than the %1 bytes it declares").arg(entry.declaredSize));
        if (total > cap)
            return tooLarge(QStringLiteral("more than %1 bytes").arg(cap));
        if (entry.declaredSize < 0 && !budget.spend(n, total, &why))
            return tooLarge(why);
        if (!sink(buffer.get(), n)) {
            setError(error, archiveError(ArchiveReader::kWriteFailed, reader.path(),
                                         QStringLiteral("output failed"), name));
            return false;
        }
    }
}

// Writes the current entry to `destination`; with `expectedCrc` the data
// must have that CRC-32 before it replaces anything.
bool writeEntry(Reader& reader, const Entry& entry, Budget& budget, const QString& destination, FWError* error,
                std::optional<quint32> expectedCrc = std::nullopt)
{
    AtomicOutputFile out(destination);
    FWError openError;
    if (!out.open(true, &openError)) {
        setError(error, archiveError(ArchiveReader::kWriteFailed, reader.path(),
                                     openError.userInfo.value(QStringLiteral("reason")).toString(),
                                     entry.displayName));
        return false;
    }
    uLong crc = crc32_z(0L, Z_NULL, 0);
    const auto sink = [&out, &crc](const char* data, qint64 size) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size_t(size));
        return out.write(data, size);
    };
    if (!streamData(reader, entry, budget, std::numeric_limits<qint64>::max(), sink, error))
        return false;
    if (expectedCrc && quint32(crc) != *expectedCrc) {
        setError(error, archiveError(ArchiveReader::kReadFailed, reader.path(), QStringLiteral("File CRC error"),
                                     entry.displayName));
        return false;
    }
    FWError commitError;
    if (!out.commit(&commitError)) {
        setError(error, archiveError(ArchiveReader::kWriteFailed, reader.path(),
                                     commitError.userInfo.value(QStringLiteral("reason")).toString(),
                                     entry.displayName));
        return false;
    }
    return true;
}

// Opens a ZIP and positions it at its first entry, which must be a regular
// file (with a safe name where the name is used as a path).
bool openFirstZipEntry(Reader& reader, NameUse nameUse, Entry* entry, QString* entryName, FWError* error)
{
    if (!reader.open(error))
        return false;
    archive_entry* header = nullptr;
    const int r = reader.next(&header, error);
    if (r < 0)
        return false;
    if (r == 0) {
        setError(error, archiveError(ArchiveReader::kNoEntry, reader.path(), QStringLiteral("no entries")));
        return false;
    }
    *entry = describe(header);
    if (entryName)
        *entryName = entry->name.value_or(entry->displayName);
    if (const auto why = refusal(*entry, false, nameUse)) {
        setError(error, archiveError(ArchiveReader::kEntryRefused, reader.path(), *why, entry->displayName));
        return false;
    }
    return true;
}

// The data CRC-32 of every file header of a RAR 4 archive, in archive order
// (the order libarchive gives the entries in). libarchive does not check the
// CRC of stored RAR 4 entries, so the extraction compares it itself. Nothing
// for a RAR 5 archive (its reader checks its own checksums) or a file whose
// headers cannot be walked. Past `maxEntries` file headers the walk stops
// (the extraction stops at that cap too), and so it does after as many
// blocks as such an archive could hold.
std::optional<std::vector<quint32>> rar4FileCrcs(const QString& path, int maxEntries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    const qint64 maxBlocks = 4 * qint64(maxEntries) + 16;
    if (file.read(7) != QByteArray("Rar!\x1A\x07\x00", 7))
        return std::nullopt;
    const auto le = [](const QByteArray& b, int at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(b[at + i]);
        return v;
    };
    constexpr quint8 kFileHead = 0x74;
    constexpr quint8 kEndHead = 0x7B;
    constexpr quint16 kLongBlock = 0x8000;
    constexpr quint16 kLargeFile = 0x0100;
    std::vector<quint32> crcs;
    qint64 pos = 7;
    for (qint64 blocks = 0;; ++blocks) {
        if (blocks > maxBlocks)
            return std::nullopt;
        if (!file.seek(pos))
            return std::nullopt;
        const QByteArray head = file.read(36);
        if (head.isEmpty())
            break; // no end block: the end of the file ends the archive
        if (head.size() < 7)
            return std::nullopt;
        const quint8 type = quint8(head[2]);
        const quint16 flags = quint16(le(head, 3, 2));
        const quint64 size = le(head, 5, 2);
        if (size < 7)
            return std::nullopt;
        if (type == kEndHead)
            break;
        quint64 added = 0;
        if (flags & kLongBlock) {
            if (head.size() < 11)
                return std::nullopt;
            added = le(head, 7, 4);
        }
        if (type == kFileHead) {
            if (head.size() < 20)
                return std::nullopt;
            crcs.push_back(quint32(le(head, 16, 4)));
            if (crcs.size() > size_t(qMax(maxEntries, 0)))
                break;
            if ((flags & kLargeFile) && head.size() >= 36)
                added |= le(head, 32, 4) << 32;
        }
        // A block that claims to run past the end of the file ends the walk
        // as unreadable: a 64-bit size could otherwise move it backwards,
        // round and round.
        if (added > quint64(fileSize) || size + added > quint64(fileSize - pos))
            return std::nullopt;
        pos += qint64(size + added);
    }
    return crcs;
}

bool makeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists())
        return info.isDir();
    return QDir().mkpath(folder);
}

} // namespace

ArchiveLimits ArchiveReader::limits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void ArchiveReader::setLimits(const ArchiveLimits& limits)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

qint64 ArchiveReader::maxEntrySize()
{
    return limits().maxEntryBytes;
}

void ArchiveReader::setMaxEntrySize(qint64 bytes)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits.maxEntryBytes = bytes > 0 ? bytes : kDefaultMaxEntrySize;
}

bool ArchiveReader::extractFirstZipEntry(const QString& archivePath, const QString& destinationFile,
                                         QString* entryName, FWError* error, const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::Zip, limits);
    Entry entry;
    Budget budget(limits);
    return openFirstZipEntry(reader, NameUse::Ignored, &entry, entryName, error)
        && writeEntry(reader, entry, budget, destinationFile, error);
}

bool ArchiveReader::extractFirstZipEntryToFolder(const QString& archivePath, const QString& folder,
                                                 QString* writtenFile, FWError* error, const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::Zip, limits);
    Entry entry;
    if (!openFirstZipEntry(reader, NameUse::Path, &entry, nullptr, error))
        return false;
    const auto destination = path::joinContained(folder, *entry.name);
    if (!destination) {
        setError(error, archiveError(kEntryRefused, archivePath, QStringLiteral("outside the folder"),
                                     entry.displayName));
        return false;
    }
    Budget budget(limits);
    if (!writeEntry(reader, entry, budget, *destination, error))
        return false;
    if (writtenFile)
        *writtenFile = *destination;
    return true;
}

std::optional<QByteArray> ArchiveReader::readFirstZipEntry(const QString& archivePath, qint64 maxBytes,
                                                           QString* entryName, FWError* error,
                                                           const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::Zip, limits);
    Entry entry;
    if (!openFirstZipEntry(reader, NameUse::Ignored, &entry, entryName, error))
        return std::nullopt;
    QByteArray bytes;
    if (entry.declaredSize > 0 && entry.declaredSize <= qMin(maxBytes, limits.maxEntryBytes))
        bytes.reserve(entry.declaredSize);
    const auto sink = [&bytes](const char* data, qint64 size) {
        bytes.append(data, size);
        return true;
    };
    Budget budget(limits);
    if (!streamData(reader, entry, budget, maxBytes, sink, error))
        return std::nullopt;
    return bytes;
}

std::optional<qint64> ArchiveReader::firstZipEntrySize(const QString& archivePath, FWError* error,
                                                       const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::Zip, limits);
    Entry entry;
    if (!openFirstZipEntry(reader, NameUse::Ignored, &entry, nullptr, error))
        return std::nullopt;
    return entry.declaredSize >= 0 ? std::optional<qint64>(entry.declaredSize) : std::nullopt;
}

namespace {

// Positions the open 7z reader at the entry of that name, passing the
// entries before it within the budget; missing (the error set) when there
// is none or a cap stops the search.
std::optional<Entry> find7zEntry(Reader& reader, const QString& entryName, Budget& budget, FWError* error)
{
    const QString& archivePath = reader.path();
    archive_entry* header = nullptr;
    int r;
    while ((r = reader.next(&header, error)) > 0) {
        if (!budget.countEntry(archivePath, error))
            return std::nullopt;
        Entry entry = describe(header);
        if (entry.isDirectory || !entry.name || *entry.name != entryName) {
            // Passing an entry of a solid block unpacks it.
            QString why;
            if (entry.declaredSize > 0 && !budget.spend(entry.declaredSize, 0, &why)) {
                setError(error, archiveError(ArchiveReader::kTooLarge, archivePath, why, entry.displayName));
                return std::nullopt;
            }
            continue;
        }
        if (const auto why = refusal(entry, false)) {
            setError(error, archiveError(ArchiveReader::kEntryRefused, archivePath, *why, entry.displayName));
            return std::nullopt;
        }
        return entry;
    }
    if (r == 0)
        setError(error, archiveError(ArchiveReader::kNoEntry, archivePath, QStringLiteral("no entry named ") + entryName));
    return std::nullopt;
}

} // namespace

std::optional<qint64> ArchiveReader::entry7zSize(const QString& archivePath, const QString& entryName, FWError* error,
                                                 const ArchiveLimits& limits)
{
    // Only headers are read: libarchive unpacks nothing while no entry's
    // data has been asked for.
    Reader reader(archivePath, Format::SevenZip, limits);
    if (!reader.open(error))
        return std::nullopt;
    Budget budget(limits);
    const auto entry = find7zEntry(reader, entryName, budget, error);
    if (!entry || entry->declaredSize < 0)
        return std::nullopt;
    return entry->declaredSize;
}

bool ArchiveReader::extract7zEntry(const QString& archivePath, const QString& entryName,
                                   const QString& destinationFile, FWError* error, const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::SevenZip, limits);
    if (!reader.open(error))
        return false;
    Budget budget(limits);
    const auto entry = find7zEntry(reader, entryName, budget, error);
    return entry && writeEntry(reader, *entry, budget, destinationFile, error);
}

bool ArchiveReader::extractZipToFolder(const QString& archivePath, const QString& destinationFolder,
                                       const EntryProgress& progress, FolderResult* result, FWError* error,
                                       const ArchiveLimits& limits)
{
    FolderResult outcome;
    archive_entry* header = nullptr;
    {
        // The count first, so progress can say "k of n", and so an archive
        // past a cap by what it declares is refused before anything is
        // written.
        Reader counter(archivePath, Format::Zip, limits);
        if (!counter.open(error))
            return false;
        Budget declared(limits);
        int r;
        while ((r = counter.next(&header, error)) > 0) {
            ++outcome.entryCount;
            if (!declared.countEntry(archivePath, error))
                return false;
            const Entry entry = describe(header);
            QString why;
            if (entry.declaredSize > 0 && !declared.spend(entry.declaredSize, entry.declaredSize, &why)) {
                setError(error, archiveError(kTooLarge, archivePath, QStringLiteral("declared: ") + why,
                                             entry.displayName));
                return false;
            }
        }
        if (r < 0)
            return false;
    }
    if (!makeFolder(destinationFolder)) {
        setError(error, archiveError(kWriteFailed, archivePath, QStringLiteral("cannot make ") + destinationFolder));
        return false;
    }
    Reader reader(archivePath, Format::Zip, limits);
    if (!reader.open(error))
        return false;
    Budget budget(limits);
    bool ok = true;
    for (int number = 1;; ++number) {
        const int r = reader.next(&header, error);
        if (r == 0)
            break;
        // An archive that changed since it was counted is held to the cap.
        if (r < 0 || !budget.countEntry(archivePath, error)) {
            ok = false;
            break;
        }
        const Entry entry = describe(header);
        if (progress)
            progress(number, outcome.entryCount, entry.displayName);
        std::optional<QString> target;
        if (!refusal(entry, true))
            target = path::joinContained(destinationFolder, *entry.name);
        FWError entryError;
        const bool done = target
            && (entry.isDirectory ? makeFolder(*target) : writeEntry(reader, entry, budget, *target, &entryError));
        if (done) {
            ++outcome.written;
            continue;
        }
        outcome.passedOver.append(entry.displayName);
        // A cap is not a fault of one entry: the archive stops here.
        if (entryError.code == kTooLarge) {
            setError(error, entryError);
            ok = false;
            break;
        }
    }
    if (result)
        *result = outcome;
    return ok;
}

bool ArchiveReader::extractRarToFolder(const QString& archivePath, const QString& destinationFolder,
                                       FWError* error, const ArchiveLimits& limits)
{
    Reader reader(archivePath, Format::Rar, limits);
    if (!reader.open(error))
        return false;
    if (!makeFolder(destinationFolder)) {
        setError(error, archiveError(kWriteFailed, archivePath, QStringLiteral("cannot make ") + destinationFolder));
        return false;
    }
    const auto crcs = rar4FileCrcs(archivePath, limits.maxEntries);
    Budget budget(limits);
    archive_entry* header = nullptr;
    int r;
    for (size_t index = 0; (r = reader.next(&header, error)) > 0; ++index) {
        if (!budget.countEntry(archivePath, error))
            return false;
        const Entry entry = describe(header);
        if (const auto why = refusal(entry, true)) {
            setError(error, archiveError(kEntryRefused, archivePath, *why, entry.displayName));
            return false;
        }
        const auto target = path::joinContained(destinationFolder, *entry.name);
        if (!target) {
            setError(error, archiveError(kEntryRefused, archivePath, QStringLiteral("outside the folder"),
                                         entry.displayName));
            return false;
        }
        if (entry.isDirectory) {
            if (!makeFolder(*target)) {
                setError(error, archiveError(kWriteFailed, archivePath, QStringLiteral("cannot make folder"),
                                             entry.displayName));
                return false;
            }
        } else {
            std::optional<quint32> crc;
            if (archive_format(reader.handle()) == ARCHIVE_FORMAT_RAR) {
                if (!crcs || index >= crcs->size()) {
                    setError(error, archiveError(kReadFailed, archivePath, QStringLiteral("headers cannot be checked"),
                                                 entry.displayName));
                    return false;
                }
                crc = (*crcs)[index];
            }
            if (!writeEntry(reader, entry, budget, *target, error, crc))
                return false;
        }
    }
    return r == 0;
}

void useUtf8CharacterType()
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

} // namespace platform
