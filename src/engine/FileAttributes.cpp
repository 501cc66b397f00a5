#include "engine/FileAttributes.h"

#include "engine/FileDigest.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellString.h"

#include <QFile>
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
    m_md5Value.reset();
    if (Flintwell::isStringEmptyOrBlank(path))
        return;
    m_isExist = FWFileManager::existsItemAtPath(*path);
    if (!m_isExist)
        return;
    // The entry's own type, as FWFileManager::isDirectoryItemAtPath gives it,
    // from one lstat: that call builds the whole attribute map (birth time
    // included), a third of a scan's time over small files.
    struct stat st {};
    m_isDirectory = ::lstat(QFile::encodeName(*path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (m_isDirectory)
        return;
    if (const auto digest = engine::digestOfRegularFile(*path)) {
        m_crcValue = digest->crc32;
        m_md5Value = digest->md5;
    }
}

bool FileAttributes::isMd5Value(const std::optional<QString>& md5) const
{
    if (!md5 || !m_md5Value)
        return false;
    return m_md5Value->toLower() == md5->toLower();
}

QString FileAttributes::description() const
{
    const QString self = QStringLiteral("<FileAttributes: 0x%1>")
                             .arg(reinterpret_cast<quintptr>(this), 0, 16);
    return QStringLiteral("%1  \npath:%2\ncrc32:%3\nmd5:%4")
        .arg(self, m_path.value_or(QStringLiteral("(null)")),
             QString::number(static_cast<qint64>(m_crcValue)),
             m_md5Value.value_or(QStringLiteral("(null)")));
}
