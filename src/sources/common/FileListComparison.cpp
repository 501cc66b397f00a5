#include "sources/common/FileListComparison.h"

#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/PathString.h"
#include "utility/FlintwellString.h"

namespace tabs {

FileListComparison::FileListComparison(const FileAttributesMap& scan, FileUpdater& run, Rule rule)
    : m_scan(scan), m_run(run), m_rule(std::move(rule))
{
}

bool FileListComparison::beginAddOn(const std::optional<QString>& ignoreKey)
{
    if (ignoreKey && m_rule.isIgnored && m_rule.isIgnored(*ignoreKey)) {
        ++m_ignored;
        return false;
    }
    return true;
}

QString FileListComparison::standardForm(const QString& relativePath)
{
    // The scan's keys are the paths as the file system lists them, in
    // standard form: "Good/./a.lua" is found as "Good/a.lua". A path that
    // would lead out stays as written (and is refused below).
    return platform::path::containedRelativePath(relativePath).value_or(relativePath);
}

bool FileListComparison::addFileWithMd5(const QString& relativePath, const std::optional<QString>& md5)
{
    if (Flintwell::isStringEmptyOrBlank(md5))
        return false;
    const QString standard = standardForm(relativePath);
    const auto it = m_scan.constFind(standard);
    if (it != m_scan.constEnd() && it.value() && it.value()->isMd5Value(md5))
        return false;
    return add(standard, md5, 0);
}

bool FileListComparison::addFileWithCrc(const QString& relativePath, quint64 crc32)
{
    if (crc32 == 0)
        return false;
    const QString standard = standardForm(relativePath);
    const auto it = m_scan.constFind(standard);
    if (it != m_scan.constEnd() && it.value() && it.value()->isCrcValue(crc32))
        return false;
    return add(standard, std::nullopt, crc32);
}

bool FileListComparison::add(const QString& relativePath, const std::optional<QString>& md5, quint64 crc32)
{
    const QString withSuffix = relativePath + m_rule.suffix;
    const auto installed = platform::path::joinContained(m_rule.addonsPath, relativePath);
    const auto saved = installed ? platform::path::joinContained(m_rule.workPath, withSuffix) : std::nullopt;
    if (!installed || !saved) {
        ++m_refused;
        return false;
    }
    // The run refuses a second item for a path it already has; only what it
    // takes is counted.
    if (!m_run.addItemWithUrl(fileUrl(m_rule.fileBaseUrl, withSuffix), *saved, relativePath, m_rule.suffix, md5,
                              crc32))
        return false;
    ++m_found;
    return true;
}

QUrl FileListComparison::fileUrl(const QUrl& base, const QString& relativePathWithSuffix)
{
    const QString decoded = Flintwell::URLDecodedString(relativePathWithSuffix).value_or(relativePathWithSuffix);
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += decoded.startsWith(QLatin1Char('/')) ? decoded.mid(1) : decoded;
    QUrl url = base;
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

} // namespace tabs
