#include "engine/FileAttributes.h"

#include "engine/FileDigest.h"
#include "utility/FlintwellString.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

FileAttributes::FileAttributes(const std::optional<QString>& path)
{
    setPath(path);
}

void FileAttributes::setPath(const std::optional<QString>& path)
{
    if (m_path && path && *m_path == *path)
        return;
    m_path = path;
    m_isExist = false;
    m_isDirectory = false;
    m_crcValue = 0;
    m_hasMd5 = false;
    if (Flintwell::isStringEmptyOrBlank(path))
        return;
    fill(AT_FDCWD, QFile::encodeName(*path).constData(), ListedType::Unknown);
}

FileAttributes FileAttributes::ofListedEntryAt(QString path, int folderFd, const char* name, ListedType type)
{
    FileAttributes record;
    record.m_path = std::move(path);
    record.fill(folderFd, name, type);
    return record;
}

FileAttributes::ListedType FileAttributes::typeOfMode(unsigned int mode)
{
    return S_ISDIR(mode) ? ListedType::Directory
           : S_ISLNK(mode) ? ListedType::SymbolicLink
           : S_ISREG(mode) ? ListedType::Regular
                           : ListedType::Other;
}

void FileAttributes::fill(int folderFd, const char* name, ListedType type)
{
    struct stat st {};
    if (type == ListedType::Unknown) {
        // The entry's own type: a link to a folder is no folder.
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        type = typeOfMode(st.st_mode);
    }
    // A link is followed only where it was listed as one.
    const bool link = type == ListedType::SymbolicLink;
    switch (type) {
    case ListedType::Gone:
        return;
    case ListedType::Directory:
        m_isExist = true;
        m_isDirectory = true;
        return;
    case ListedType::Other:
        m_isExist = true;  // never opened: see readRegularFileChunksAt
        return;
    case ListedType::SymbolicLink:
        // What the link leads to; a dangling link is nothing.
        if (::fstatat(folderFd, name, &st, 0) != 0)
            return;
        m_isExist = true;
        if (!S_ISREG(st.st_mode))
            return;
        break;
    case ListedType::Regular:
    case ListedType::Unknown:
        break;
    }
    engine::DigestAccumulator digest;
    const engine::FileReadResult read = engine::readRegularFileChunksAt(
        folderFd, name,
        [&digest](const char* data, qint64 size) {
            digest.addData(data, size);
            return true;
        },
        true, !link);
    // A file removed since it was listed is no longer there; one that
    // cannot be read is there, with no checksum.
    m_isExist = read != engine::FileReadResult::Missing;
    if (read == engine::FileReadResult::Read) {
        m_crcValue = digest.crc32();
        const QByteArrayView md5 = digest.md5Bytes();
        std::copy(md5.begin(), md5.end(), m_md5.begin());
        m_hasMd5 = md5.size() == qsizetype(m_md5.size());
    }
}

bool FileAttributes::isMd5Value(const std::optional<QString>& md5) const
{
    // The length check keeps the loop below within the text: 16 bytes need exactly 32 characters.
    if (!md5 || !m_hasMd5 || md5->size() != 2 * qsizetype(m_md5.size()))
        return false;
    // The text against the digest's bytes, two hex digits (of either case)
    // a byte; anything else differs.
    const auto digit = [](char16_t c) {
        return c >= u'0' && c <= u'9' ? int(c - u'0')
               : c >= u'a' && c <= u'f' ? int(c - u'a' + 10)
               : c >= u'A' && c <= u'F' ? int(c - u'A' + 10)
                                        : -1;
    };
    const QChar* text = md5->constData();
    for (const unsigned char byte : m_md5) {
        const int high = digit(text[0].unicode());
        const int low = digit(text[1].unicode());
        // For "aF", high is 10 and low is 15, giving 175 (0xAF). The -1 of a non-digit is ruled
        // out before the shift.
        if (high < 0 || low < 0 || ((high << 4) | low) != byte)
            return false;
        text += 2;
    }
    return true;
}

std::optional<QString> FileAttributes::md5Value() const
{
    if (!m_hasMd5)
        return std::nullopt;
    return engine::hexText(QByteArrayView(reinterpret_cast<const char*>(m_md5.data()), qsizetype(m_md5.size())));
}

QString FileAttributes::description() const
{
    const QString self = QStringLiteral("<FileAttributes: 0x%1>")
                             .arg(reinterpret_cast<quintptr>(this), 0, 16);
    // One arg call with all four texts fills the places together, so a "%1" inside a path is not
    // replaced.
    return QStringLiteral("%1  \npath:%2\ncrc32:%3\nmd5:%4")
        .arg(self, m_path.value_or(QStringLiteral("(null)")),
             QString::number(static_cast<qint64>(m_crcValue)),
             md5Value().value_or(QStringLiteral("(null)")));
}
