#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace testsupport {

// Writes ZIP and 7z archives at test time through libarchive's writers, with
// the odd entries the readers must refuse. Names are stored as given.
class ArchiveBuilder {
public:
    enum class Format { Zip, SevenZip };

    explicit ArchiveBuilder(Format format = Format::Zip);

    ArchiveBuilder& file(const QString& name, const QByteArray& data);
    ArchiveBuilder& folder(const QString& name);
    ArchiveBuilder& link(const QString& name, const QString& target);
    // ZIP only: a character device, as a Unix archiver records one (the
    // file mode in the central directory).
    ArchiveBuilder& device(const QString& name);
    // ZIP only: entries stored without compression, so their bytes appear
    // in the file as written (for damaging them on purpose).
    ArchiveBuilder& stored();
    // ZIP only: names written in this character set (e.g. "CP936" for GBK)
    // and without the UTF-8 flag.
    ArchiveBuilder& nameCharset(const QString& charset);
    // ZIP only: every file entry encrypted with the traditional PKWARE
    // scheme under this passphrase.
    ArchiveBuilder& encrypted(const QString& passphrase);

    // Writes the archive; false (with the writer's message on stderr) on failure.
    bool write(const QString& path) const;

private:
    bool markDevices(const QString& path) const;
    struct Entry {
        enum class Kind { File, Folder, Link, Device } kind;
        QString name;
        QByteArray data;
        QString linkTarget;
    };
    Format m_format;
    std::vector<Entry> m_entries;
    bool m_stored = false;
    QString m_charset;
    QString m_passphrase;
};

// Damage helpers for fixtures.
// Flips one bit of the first occurrence of `needle` in the file.
bool flipByteOf(const QString& path, const QByteArray& needle);
// Flips one bit of the byte at `offset` (from the end when negative).
bool flipByteAt(const QString& path, qint64 offset);
// Rewrites the uncompressed size a ZIP entry declares (in its local header
// and in the central directory) and leaves its data: an entry that lies
// about its size.
bool declareZipEntrySize(const QString& path, const QByteArray& entryName, quint32 size);
// Writes a ZIP's end record again (the archive must have no comment),
// declaring `entries` entries: with `zip64`, as ZIP64 end record and
// locator with the plain end record's fields set to "see ZIP64". The
// directory itself, its size and its place stay as they are.
bool rewriteZipEnd(const QString& path, quint64 entries, bool zip64);
// Cuts the file to `size` bytes.
bool truncateFile(const QString& path, qint64 size);
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

} // namespace testsupport
