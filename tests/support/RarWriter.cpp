/*
 * Encodes RAR 4 archives in memory from a list of entries. The adding methods fill an Entry
 * through named() or by hand, append it and return the writer, so calls chain; no header is built
 * until bytes() walks the entries in the order they were added. bytes() frames each header with
 * block(), which supplies size and CRC, and puts entry data straight after its header. write()
 * saves the same bytes to a path. Building changes no state, so an archive can be produced again,
 * or extended and then produced.
 */
#include "support/RarWriter.h"

#include <QFile>

#include <zlib.h>

namespace testsupport {

namespace {

constexpr quint8 kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr quint8 kMainHead = 0x73;
constexpr quint8 kFileHead = 0x74;
constexpr quint8 kEndHead = 0x7B;
// Set on each file header: it tells a reader that data follows the header and that its length is
// the first field after the common part.
constexpr quint16 kLongBlock = 0x8000;
constexpr quint16 kUnicodeName = 0x0200;
constexpr quint16 kPassword = 0x0004;
// All three dictionary-size bits set, which marks a directory in a file header.
constexpr quint16 kDirectory = 0x00E0;
constexpr quint8 kHostUnix = 3;
constexpr quint8 kMethodStore = 0x30;
constexpr quint8 kVersion29 = 29;
// 2015-03-01 12:00:00 as a DOS date and time.
constexpr quint32 kDosTime = (35u << 25) | (3u << 21) | (1u << 16) | (12u << 11);

// RAR numbers are little-endian: 0x1234 goes out as 34 12.
void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                           size_t(bytes.size())));
}

// A block: its header CRC is the low 16 bits of the CRC-32 of the header
// from the type byte on.
QByteArray block(quint8 type, quint16 flags, const QByteArray& rest)
{
    QByteArray body;
    body.append(char(type));
    put16(body, flags);
    // The size covers the whole header: 2 CRC bytes, the 3 bytes in body so far (type and flags),
    // 2 for this field and the rest. An empty rest gives 7, the archive header's 6 reserved bytes
    // give 13. The field has 16 bits, so rest can be at most 65528 bytes.
    put16(body, quint16(2 + body.size() + 2 + rest.size()));
    body.append(rest);
    QByteArray out;
    put16(out, quint16(crcOf(body) & 0xFFFF));
    out.append(body);
    return out;
}

} // namespace

// The RAR 3 Unicode name: a plain-text form, a zero byte, then the UTF-16
// units, every one written whole (two bytes, low first; flag value 2).
QByteArray RarWriter::unicodeNameField(const QString& name)
{
    QByteArray field;
    for (QChar c : name)
        field.append(c.unicode() < 0x80 ? char(c.unicode()) : '_');
    field.append('\0');
    field.append('\0'); // high byte for flag value 1, unused
    for (qsizetype i = 0; i < name.size(); i += 4) {
        const qsizetype group = qMin<qsizetype>(4, name.size() - i);
        quint8 flags = 0;
        // Two bits per unit, first unit in the top bits. A full group gives 0xAA, a last group of
        // two gives 0x80 | 0x20 = 0xA0; unused places stay 0.
        for (qsizetype k = 0; k < 4; ++k)
            flags |= quint8((k < group ? 2 : 0) << (6 - 2 * k));
        field.append(char(flags));
        for (qsizetype k = 0; k < group; ++k) {
            const char16_t u = name.at(i + k).unicode();
            field.append(char(u & 0xFF));
            field.append(char(u >> 8));
        }
    }
    return field;
}

RarWriter& RarWriter::add(Entry entry)
{
    m_entries.push_back(std::move(entry));
    return *this;
}

RarWriter::Entry RarWriter::named(const QString& name, const QByteArray& data)
{
    Entry e;
    e.nameField = unicodeNameField(name);
    e.data = data;
    return e;
}

RarWriter& RarWriter::file(const QString& name, const QByteArray& data)
{
    return add(named(name, data));
}

RarWriter& RarWriter::folder(const QString& name)
{
    Entry e = named(name, {});
    e.attributes = 0x10;
    e.directory = true;
    return add(e);
}

RarWriter& RarWriter::link(const QString& name, const QByteArray& target)
{
    Entry e = named(name, target);
    e.hostOs = kHostUnix;
    // Octal Unix mode: symbolic link, rwx for all. The attributes field is read as a mode only
    // because the host system is Unix.
    e.attributes = 0120777;
    return add(e);
}

RarWriter& RarWriter::device(const QString& name)
{
    Entry e = named(name, {});
    e.hostOs = kHostUnix;
    e.attributes = 020644;
    return add(e);
}

RarWriter& RarWriter::rawNameFile(const QByteArray& name, const QByteArray& data)
{
    Entry e;
    e.nameField = name;
    e.unicode = false;
    e.data = data;
    return add(e);
}

RarWriter& RarWriter::encryptedFile(const QString& name, const QByteArray& data)
{
    Entry e = named(name, data);
    e.encrypted = true;
    return add(e);
}

RarWriter& RarWriter::badCrcFile(const QString& name, const QByteArray& data)
{
    Entry e = named(name, data);
    e.badCrc = true;
    return add(e);
}

QByteArray RarWriter::bytes() const
{
    QByteArray out(reinterpret_cast<const char*>(kMarker), sizeof kMarker);
    QByteArray reserved;
    put16(reserved, 0);
    put32(reserved, 0);
    out.append(block(kMainHead, 0, reserved));
    for (const Entry& e : m_entries) {
        quint16 flags = kLongBlock;
        if (e.unicode)
            flags |= kUnicodeName;
        if (e.directory)
            flags |= kDirectory;
        if (e.encrypted)
            flags |= kPassword;
        QByteArray rest;
        put32(rest, quint32(e.data.size())); // packed size: stored
        put32(rest, quint32(e.data.size())); // unpacked size
        rest.append(char(e.hostOs));
        // Flipping the lowest bit guarantees a value different from the real CRC. The header CRC
        // is computed later over this value, so only the data check fails.
        put32(rest, crcOf(e.data) ^ (e.badCrc ? 0x1u : 0u));
        put32(rest, kDosTime);
        rest.append(char(kVersion29));
        rest.append(char(kMethodStore));
        put16(rest, quint16(e.nameField.size()));
        put32(rest, e.attributes);
        rest.append(e.nameField);
        out.append(block(kFileHead, flags, rest));
        // The data stays outside block(): neither the header size nor the header CRC covers it,
        // and a reader finds the next block through the packed size.
        out.append(e.data);
    }
    out.append(block(kEndHead, 0x4000, {}));
    return out;
}

bool RarWriter::write(const QString& path) const
{
    QFile f(path);
    const QByteArray data = bytes();
    // Truncating removes the tail of a longer file already at the path. A failed open skips the
    // write and returns false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace testsupport
