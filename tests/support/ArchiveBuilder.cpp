/*
 * Builds ZIP and 7z archives for tests and then alters their bytes on request. The builder's calls
 * only collect entries and options; the archive comes into being in write(), which runs libarchive
 * from start to finish and then patches device entries in the closed file. The free functions work
 * on a finished file: those that patch bytes read it whole, change it in memory and write it back,
 * so they come after write(). They find their places through the fixed signatures and offsets of
 * the ZIP format.
 */
#include "support/ArchiveBuilder.h"

#include <QFile>
#include <QList>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <tuple>

namespace testsupport {

ArchiveBuilder::ArchiveBuilder(Format format)
    : m_format(format)
{
}

// Entries are written in the order of these calls, and a name given twice yields two entries.
ArchiveBuilder& ArchiveBuilder::file(const QString& name, const QByteArray& data)
{
    m_entries.push_back({Entry::Kind::File, name, data, {}});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::folder(const QString& name)
{
    m_entries.push_back({Entry::Kind::Folder, name, {}, {}});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::link(const QString& name, const QString& target)
{
    m_entries.push_back({Entry::Kind::Link, name, {}, target});
    return *this;
}

// Only the kind is noted here. The entry is first written as an empty regular file and gets its
// device mode once the archive is closed.
ArchiveBuilder& ArchiveBuilder::device(const QString& name)
{
    m_entries.push_back({Entry::Kind::Device, name, {}, {}});
    return *this;
}

// Like the other options, this applies to the whole archive wherever it stands in the chain, since
// it is read only in write().
ArchiveBuilder& ArchiveBuilder::stored()
{
    m_stored = true;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::nameCharset(const QString& charset)
{
    m_charset = charset;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::encrypted(const QString& passphrase)
{
    m_passphrase = passphrase;
    return *this;
}

bool ArchiveBuilder::write(const QString& path) const
{
    archive* a = archive_write_new();
    bool ok = true;
    // Anything but ARCHIVE_OK fails the build, warnings included. Only the first failure is
    // printed, as later ones tend to follow from it.
    auto check = [&](int r, const char* what) {
        if (r != ARCHIVE_OK && ok) {
            std::fprintf(stderr, "ArchiveBuilder: %s: %s\n", what, archive_error_string(a));
            ok = false;
        }
    };
    if (m_format == Format::Zip) {
        // The format comes first because the options are addressed to it, and all of them must be
        // set before the archive is opened.
        check(archive_write_set_format_zip(a), "format");
        if (m_stored)
            check(archive_write_set_options(a, "zip:compression=store"), "store");
        if (!m_charset.isEmpty())
            check(archive_write_set_options(a, ("zip:hdrcharset=" + m_charset.toUtf8()).constData()), "charset");
        if (!m_passphrase.isEmpty()) {
            check(archive_write_set_options(a, "zip:encryption=zipcrypt"), "encryption");
            check(archive_write_set_passphrase(a, m_passphrase.toUtf8().constData()), "passphrase");
        }
    } else {
        check(archive_write_set_format_7zip(a), "format");
    }
    check(archive_write_open_filename(a, QFile::encodeName(path).constData()), "open");
    for (const Entry& e : m_entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.toUtf8().constData());
        // A constant time keeps the entries' timestamps the same from run to run.
        archive_entry_set_mtime(entry, 1425211200, 0);
        switch (e.kind) {
        case Entry::Kind::Device: // written as a file, its mode set below
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size has to be known before the header is written; libarchive takes no more data
            // for the entry than it declares.
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink_utf8(entry, e.linkTarget.toUtf8().constData());
            break;
        }
        check(archive_write_header(a, entry), "header");
        // A short write counts as a failure even when libarchive reports no error.
        if (ok && !e.data.isEmpty() && archive_write_data(a, e.data.constData(), e.data.size()) != e.data.size())
            check(ARCHIVE_FATAL, "data");
        // Reached after a failure too, because the loop is left only at the top of its next pass.
        archive_entry_free(entry);
    }
    // Closing writes the central directory, so it can fail by itself and its result counts. The
    // device patch below needs that directory on disk.
    check(archive_write_close(a), "close");
    archive_write_free(a);
    return ok && markDevices(path);
}

// libarchive writes no device into a ZIP: the central directory record of
// each device entry gets the Unix mode of a character device.
bool ArchiveBuilder::markDevices(const QString& path) const
{
    // The directory lists the entries in the order they were written, so an entry's index is also
    // the number of its record: a file followed by a device makes record 1 the device.
    int index = 0;
    QList<int> devices;
    for (const Entry& e : m_entries) {
        if (e.kind == Entry::Kind::Device)
            devices.append(index);
        ++index;
    }
    // Without devices the file isn't opened again.
    if (devices.isEmpty())
        return true;
    QByteArray bytes = readBytes(path);
    const QByteArray signature("PK\x01\x02", 4);
    int record = 0;
    // 46 bytes is the fixed part of a directory record. Records are counted by their signature, so
    // those four bytes must not occur in the entries' data.
    for (qsizetype at = bytes.indexOf(signature); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf(signature, at + 46), ++record) {
        if (!devices.contains(record))
            continue;
        const quint32 mode = 0020644; // S_IFCHR | 0644
        bytes[at + 5] = 3;            // made by Unix, so the mode counts
        // The mode fills the upper half of the external attributes, low byte first: octal 020644
        // is 0x21A4, so A4 goes to offset 40 and 21 to 41.
        bytes[at + 40] = char(mode & 0xFF);
        bytes[at + 41] = char((mode >> 8) & 0xFF);
    }
    return writeBytes(path, bytes);
}

// A file that can't be opened reads as empty, and the helpers below then fail at their own range
// or search checks.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool flipByteAt(const QString& path, qint64 offset)
{
    QByteArray bytes = readBytes(path);
    // With 100 bytes, an offset of -1 means byte 99, and -101 falls below zero and is refused.
    const qint64 at = offset < 0 ? bytes.size() + offset : offset;
    if (at < 0 || at >= bytes.size())
        return false;
    // Flipping the same bit a second time restores the file.
    bytes[at] = char(bytes[at] ^ 0x01);
    return writeBytes(path, bytes);
}

bool flipByteOf(const QString& path, const QByteArray& needle)
{
    const qsizetype at = readBytes(path).indexOf(needle);
    return at >= 0 && flipByteAt(path, at);
}

bool declareZipEntrySize(const QString& path, const QByteArray& entryName, quint32 size)
{
    QByteArray bytes = readBytes(path);
    // The casts to quint8 keep bytes from 0x80 up from turning negative where char is signed.
    const auto le16 = [&](qsizetype at) { return int(quint8(bytes[at])) | int(quint8(bytes[at + 1])) << 8; };
    const auto put32 = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    int patched = 0;
    // Local headers: name at 30, size at 22; central records: name at 46, size at 24.
    for (const auto& [signature, nameAt, sizeAt, lengthAt] :
         {std::tuple{QByteArray("PK\x03\x04", 4), 30, 22, 26}, std::tuple{QByteArray("PK\x01\x02", 4), 46, 24, 28}}) {
        // The length fields lie before the name in both headers, so this bound covers them as
        // well.
        for (qsizetype at = bytes.indexOf(signature); at >= 0 && at + nameAt <= bytes.size();
             at = bytes.indexOf(signature, at + 4)) {
            // The name's length comes from the header, so "a" doesn't match an entry called "ab".
            if (bytes.mid(at + nameAt, le16(at + lengthAt)) != entryName)
                continue;
            put32(at + sizeAt);
            ++patched;
        }
    }
    // Exactly one local header and one directory record must match. A name that is missing or used
    // twice gives another count, and the file is left as it was.
    return patched == 2 && writeBytes(path, bytes);
}

bool rewriteZipEnd(const QString& path, quint64 entries, bool zip64)
{
    QByteArray bytes = readBytes(path);
    // The end record has 22 bytes when no comment follows it, so it must start right there.
    const qsizetype end = bytes.size() - 22;
    if (end < 0 || !bytes.sliced(end).startsWith(QByteArray("PK\x05\x06", 4)))
        return false;
    const auto put = [](QByteArray& b, qsizetype at, quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            b[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    QByteArray record = bytes.sliced(end);
    if (!zip64) {
        // The count is stored twice, for this disk and for the whole archive. Each field holds 16
        // bits, so 70000 would be written as 4464.
        put(record, 8, entries, 2);
        put(record, 10, entries, 2);
        return writeBytes(path, bytes.first(end) + record);
    }
    const auto le32 = [&](qsizetype at) {
        quint64 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | quint8(record[at + i]);
        return v;
    };
    QByteArray record64(56, '\0');
    record64.replace(0, 4, QByteArray("PK\x06\x06", 4));
    // 56 bytes in all, less the 12 taken by the signature and this field.
    put(record64, 4, 44, 8);  // the record's size after this field
    put(record64, 12, 45, 2); // made by, needs: 4.5
    put(record64, 14, 45, 2);
    put(record64, 24, entries, 8);
    put(record64, 32, entries, 8);
    // The directory's size and place are copied from the plain record, which must happen before
    // those fields are overwritten below.
    put(record64, 40, le32(12), 8);
    put(record64, 48, le32(16), 8);
    QByteArray locator(20, '\0');
    locator.replace(0, 4, QByteArray("PK\x06\x07", 4));
    // The ZIP64 record takes the place where the plain end record began, so that is the offset to
    // point at.
    put(locator, 8, quint64(end), 8);
    put(locator, 16, 1, 4);
    put(record, 8, 0xFFFF, 2);
    put(record, 10, 0xFFFF, 2);
    put(record, 12, 0xFFFFFFFF, 4);
    put(record, 16, 0xFFFFFFFF, 4);
    // The locator has to stand directly before the plain end record, where readers look for it.
    return writeBytes(path, bytes.first(end) + record64 + locator + record);
}

// A size above the current one extends the file.
bool truncateFile(const QString& path, qint64 size)
{
    return QFile::resize(path, size);
}

} // namespace testsupport
