#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace testsupport {

// Writes stored (uncompressed) RAR 4 archives, so RAR fixtures are made at
// test time: the marker block, the archive header, one file header per
// entry (names with the Unicode-name flag, data CRC-32 and header CRC) and
// the end block.
class RarWriter {
public:
    RarWriter& file(const QString& name, const QByteArray& data);
    RarWriter& folder(const QString& name);
    // A symbolic link, as a Unix RAR stores it (the target is the data).
    RarWriter& link(const QString& name, const QByteArray& target);
    // A character device, as a Unix RAR stores it.
    RarWriter& device(const QString& name);
    // A file whose name is stored as raw bytes without the Unicode flag.
    RarWriter& rawNameFile(const QByteArray& name, const QByteArray& data);
    // A file flagged as password-protected (its data stored as given).
    RarWriter& encryptedFile(const QString& name, const QByteArray& data);
    // A file whose recorded CRC-32 does not match its data.
    RarWriter& badCrcFile(const QString& name, const QByteArray& data);

    QByteArray bytes() const;
    bool write(const QString& path) const;

private:
    struct Entry {
        QByteArray nameField;
        bool unicode = true;
        QByteArray data;
        quint8 hostOs = 2; // Win32
        quint32 attributes = 0x20;
        bool directory = false;
        bool encrypted = false;
        bool badCrc = false;
    };
    static QByteArray unicodeNameField(const QString& name);
    static Entry named(const QString& name, const QByteArray& data);
    RarWriter& add(Entry entry);
    std::vector<Entry> m_entries;
};

} // namespace testsupport
