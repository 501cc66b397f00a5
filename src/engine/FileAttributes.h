#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

// One scanned path: whether something is there, whether it is a folder, and
// the CRC-32 and MD5 of a file's whole content. Made by the folder scan and
// never changed afterwards; the scan result maps relative paths to these
// (FileAttributesMap, below).
class FileAttributes {
public:
    // What a folder's listing says an entry is (the type a directory read
    // gives; Unknown where the file system does not tell). Gone: listed, but
    // no longer there as a folder when the scan came to open it.
    enum class ListedType { Unknown, Directory, Regular, SymbolicLink, Other, Gone };

    FileAttributes() = default;
    // Makes the record and fills it from the file system (see setPath).
    explicit FileAttributes(const std::optional<QString>& path);

    // The record of an entry the folder scan has just listed, at `path`: the
    // entry `name` (in the file system's own encoding) of the open folder
    // `folderFd`, filled as setPath would fill it, from what the listing
    // already knows: a folder or a FIFO is not looked at again, and a
    // regular file is opened straight away. It is looked at and opened
    // relative to the folder, never through a link on the way; an entry
    // listed as a regular file is not followed should it have become a link
    // since (it reads as a file that cannot be read).
    static FileAttributes ofListedEntryAt(QString path, int folderFd, const char* name, ListedType type);
    // The type of an entry from its own status (lstat's st_mode).
    static ListedType typeOfMode(unsigned int mode);

    // Stores the path and computes every other field anew, unless the path is
    // the one already stored (then nothing is read again). A missing, empty
    // or blank path gives a record of nothing. Only a regular file (or a link
    // to one) is read: anything else that is not a folder counts as a file
    // that cannot be read (CRC 0, no MD5).
    void setPath(const std::optional<QString>& path);

    const std::optional<QString>& path() const { return m_path; }
    // Something exists at the path (a dangling link: false).
    bool isExist() const { return m_isExist; }
    // The entry itself is a folder (a link to a folder is not).
    bool isDirectory() const { return m_isDirectory; }
    // CRC-32 of the content, upper 32 bits zero; 0 for a folder, a missing
    // path or a file that cannot be read.
    quint64 crcValue() const { return m_crcValue; }
    // MD5 of the content, 32 lowercase hex digits; missing for a folder, a
    // missing path or a file that cannot be read.
    std::optional<QString> md5Value() const;

    // All 64 bits compared.
    bool isCrcValue(quint64 crc) const { return m_crcValue == crc; }
    // Compared without regard to case; false when either side is missing.
    bool isMd5Value(const std::optional<QString>& md5) const;

    // "<FileAttributes: 0x...>  \npath:...\ncrc32:...\nmd5:..." for the log.
    QString description() const;

private:
    // Fills the fields of an existing entry of the given type (Unknown and
    // SymbolicLink are looked up first).
    void fill(int folderFd, const char* name, ListedType type);

    std::optional<QString> m_path;
    bool m_isExist = false;
    bool m_isDirectory = false;
    quint64 m_crcValue = 0;
    // The digest itself, kept in the record: a comparison looks at it for
    // every listed file, and a text would be one more allocation each, made
    // by a reader thread far from the record.
    std::array<unsigned char, 16> m_md5{};
    bool m_hasMd5 = false;
};

// A folder scan's result: path relative to the scanned folder -> attributes.
using FileAttributesMap = QHash<QString, std::shared_ptr<FileAttributes>>;
