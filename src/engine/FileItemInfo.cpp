#include "engine/FileItemInfo.h"

#include "engine/FileDigest.h"
#include "platform/Log.h"
#include "platform/PathString.h"
#include "utility/FlintwellString.h"

#include <limits>

FileItemInfo::FileItemInfo(QUrl url, QString rawSavePath, QString relativePath, QString compressSuffix,
                           std::optional<QString> md5, quint64 crc32Value)
    : m_url(std::move(url)),
      m_rawSavePath(std::move(rawSavePath)),
      m_relativePath(std::move(relativePath)),
      m_compressSuffix(std::move(compressSuffix)),
      m_md5(std::move(md5)),
      m_crc32Value(crc32Value)
{
}

bool FileItemInfo::isMd5Check() const
{
    return !Flintwell::isStringEmptyOrBlank(m_md5);
}

bool FileItemInfo::isCrcCheck() const
{
    return m_crc32Value != 0 && m_crc32Value != static_cast<quint64>(std::numeric_limits<qint64>::max());
}

FileCompressKind FileItemInfo::compressKind() const
{
    // The caller's suffix says what was downloaded; the save path's ending
    // would take a plain file that happens to end in ".zip" for an archive.
    const QString& s = m_compressSuffix;
    if (s.isEmpty())
        return FileCompressKind::Plain;
    if (s == QLatin1String(".7z"))
        return FileCompressKind::SevenZip;
    if (s == QLatin1String(".z") || s == QLatin1String(".zip") || s == QLatin1String(".zipx"))
        return FileCompressKind::Zip;
    if (s == QLatin1String(".rar"))
        return FileCompressKind::Rar;
    return FileCompressKind::Unknown;
}

QString FileItemInfo::cachePath() const
{
    if (!isCompress())
        return m_rawSavePath;
    return platform::path::deletingPathExtension(m_rawSavePath);
}

bool FileItemInfo::matchesExpectedChecksum(const engine::FileDigest& digest) const
{
    if (isMd5Check())
        return m_md5->toLower() == digest.md5.toLower();
    if (isCrcCheck())
        return m_crc32Value == digest.crc32;
    return true;
}

bool FileItemInfo::isFileNeedReDownload() const
{
    const QString cached = cachePath();
    const QString address = m_url.toString();
    bool need = true;
    if (isMd5Check() || isCrcCheck()) {
        // Only the checksum that decides is computed.
        if (const auto digest = engine::digestOfRegularFile(cached, !isMd5Check(), isMd5Check())) {
            need = !matchesExpectedChecksum(*digest);
            if (need && isMd5Check())
                QM_LOG() << QStringLiteral("NeedReDownload file not exist:md5new:%1 md5local:%2 \n%3 %4")
                                .arg(*m_md5, digest->md5, m_rawSavePath, address);
        }
    }
    if (need)
        QM_LOG() << QStringLiteral("NeedReDownload file not exist:%1 %2").arg(m_rawSavePath, address);
    return need;
}

QString FileItemInfo::description() const
{
    const QString self = QStringLiteral("<FileItemInfo: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    const QString none = QStringLiteral("(null)");
    return self + QLatin1Char('\n')
           + QStringLiteral("url:%1\n").arg(m_url.toString())
           + QStringLiteral("rawSavePath:%1\n").arg(m_rawSavePath)
           + QStringLiteral("relativePath:%1\n").arg(m_relativePath)
           + QStringLiteral("compressSuffix:%1\n").arg(m_compressSuffix)
           + QStringLiteral("md5:%1\n").arg(m_md5.value_or(none))
           + QStringLiteral("crc32Value:%1\n").arg(static_cast<qint64>(m_crc32Value))
           + QStringLiteral("errorTip:%1").arg(m_errorTip.value_or(none));
}
