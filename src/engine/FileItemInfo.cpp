/*
 * Describes one file of an update run and works out from its fields what later steps ask for. Both
 * constructors end in derive(), which turns the suffix into a kind and the save path into a cache
 * path, kept as a length where possible. The checksum methods share one order of preference, MD5
 * before CRC-32, so the check of the cached copy and the check during installation judge content
 * alike.
 */
#include "engine/FileItemInfo.h"

#include "engine/FileAddress.h"
#include "engine/FileDigest.h"
#include "platform/Log.h"
#include "platform/PathString.h"
#include "utility/FlintwellString.h"

#include <limits>

namespace {

// Matches exactly, dot and case included: ".zip" gives Zip, while "zip" or ".ZIP" gives Unknown.
FileCompressKind kindOfSuffix(const QString& s)
{
    // The caller's suffix says what was downloaded; the save path's ending
    // would take a plain file that happens to end in ".zip" for an archive.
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

} // namespace

// The last initializer reads the member m_relativePath, as the parameter has been moved from by
// then; this relies on m_relativePath being declared earlier in the class.
FileItemInfo::FileItemInfo(QUrl url, QString rawSavePath, QString relativePath, QString compressSuffix,
                           std::optional<QString> md5, quint64 crc32Value)
    : m_url(std::move(url)),
      m_rawSavePath(std::move(rawSavePath)),
      m_relativePath(std::move(relativePath)),
      m_compressSuffix(std::move(compressSuffix)),
      m_md5(std::move(md5)),
      m_crc32Value(crc32Value),
      m_containedRelativePath(platform::path::containedRelativePath(m_relativePath))
{
    derive();
}

// m_url stays empty here, since url() asks the address object instead.
FileItemInfo::FileItemInfo(std::shared_ptr<const engine::FileAddress> address, QString rawSavePath,
                           QString standardRelativePath, QString compressSuffix, std::optional<QString> md5,
                           quint64 crc32Value)
    : m_address(std::move(address)),
      m_rawSavePath(std::move(rawSavePath)),
      m_relativePath(std::move(standardRelativePath)),
      m_compressSuffix(std::move(compressSuffix)),
      m_md5(std::move(md5)),
      m_crc32Value(crc32Value),
      m_containedRelativePath(m_relativePath),
      m_standardPaths(true)
{
    derive();
}

QUrl FileItemInfo::url() const
{
    return m_address ? m_address->urlFor(m_relativePath, m_compressSuffix) : m_url;
}

void FileItemInfo::derive()
{
    m_kind = kindOfSuffix(m_compressSuffix);
    const QString& raw = m_rawSavePath;
    if (m_kind == FileCompressKind::Plain) {
        m_cacheLength = raw.size();
        return;
    }
    // The save path less its last extension. Where the save path is a name
    // followed by the suffix (as every caller makes it), that is the suffix
    // cut off; anything else takes the general rule.
    const QString& suffix = m_compressSuffix;
    const qsizetype nameLength = raw.size() - qMax<qsizetype>(0, raw.lastIndexOf(QLatin1Char('/')) + 1);
    // Each condition keeps the plain cut equal to dropping one extension: a name must remain
    // before the suffix, and the suffix must be a single dot followed by text. ".tar.gz" has a
    // second dot, so it takes the general rule.
    if (raw.endsWith(suffix) && nameLength > suffix.size() && suffix.lastIndexOf(QLatin1Char('.')) == 0
        && !suffix.contains(QLatin1Char('/')) && suffix.size() > 1
        && (m_standardPaths || !raw.contains(QLatin1String("//")))) {
        // "/c/a.lua.zip" with ".zip": 12 - 4 = 8, leaving "/c/a.lua".
        m_cacheLength = raw.size() - suffix.size();
        return;
    }
    // m_cacheLength stays at -1 here, which tells the readers to use this text.
    m_otherCachePath = platform::path::deletingPathExtension(raw);
}

QString FileItemInfo::cachePath() const
{
    if (m_cacheLength < 0)
        return m_otherCachePath;
    return m_cacheLength == m_rawSavePath.size() ? m_rawSavePath : m_rawSavePath.left(m_cacheLength);
}

QStringView FileItemInfo::cachePathInSavePath() const
{
    // The view points into m_rawSavePath, so it must not outlive the item.
    return m_cacheLength < 0 ? QStringView() : QStringView(m_rawSavePath).first(m_cacheLength);
}

bool FileItemInfo::isMd5Check() const
{
    return !Flintwell::isStringEmptyOrBlank(m_md5);
}

bool FileItemInfo::isCrcCheck() const
{
    return m_crc32Value != 0 && m_crc32Value != static_cast<quint64>(std::numeric_limits<qint64>::max());
}

bool FileItemInfo::matchesExpectedChecksum(const engine::FileDigest& digest) const
{
    // A failed MD5 is final: a matching CRC-32 is not consulted. isMd5Check() also ensures that
    // m_md5 holds a value before it is dereferenced.
    if (isMd5Check())
        return engine::sameHexDigest(digest.md5, *m_md5);
    if (isCrcCheck())
        return m_crc32Value == digest.crc32;
    // With nothing expected any content passes, yet isFileNeedReDownload() still asks for a
    // download.
    return true;
}

bool FileItemInfo::isFileNeedReDownload() const
{
    // Stays true when no digest can be had. The digest is taken of the cache path, so for an
    // archive the expected checksum is that of the unpacked content.
    bool need = true;
    if (isMd5Check() || isCrcCheck()) {
        // Only the checksum that decides is computed.
        if (const auto digest = engine::digestOfRegularFile(cachePath(), !isMd5Check(), isMd5Check())) {
            need = !matchesExpectedChecksum(*digest);
            if (need && isMd5Check())
                QM_LOG() << QStringLiteral("NeedReDownload file not exist:md5new:%1 md5local:%2 \n%3 %4")
                                .arg(*m_md5, digest->md5, m_rawSavePath, url().toString());
        }
    }
    if (need)
        QM_LOG() << QStringLiteral("NeedReDownload file not exist:%1 %2").arg(m_rawSavePath, url().toString());
    return need;
}

QString FileItemInfo::description() const
{
    const QString self = QStringLiteral("<FileItemInfo: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    const QString none = QStringLiteral("(null)");
    // Each value is filled into its own piece, so a "%1" inside a URL or path is not taken for a
    // placeholder.
    return self + QLatin1Char('\n')
           + QStringLiteral("url:%1\n").arg(url().toString())
           + QStringLiteral("rawSavePath:%1\n").arg(m_rawSavePath)
           + QStringLiteral("relativePath:%1\n").arg(m_relativePath)
           + QStringLiteral("compressSuffix:%1\n").arg(m_compressSuffix)
           + QStringLiteral("md5:%1\n").arg(m_md5.value_or(none))
           + QStringLiteral("crc32Value:%1\n").arg(static_cast<qint64>(m_crc32Value))
           + QStringLiteral("errorTip:%1").arg(m_errorTip.value_or(none));
}
