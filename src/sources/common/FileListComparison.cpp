#include "sources/common/FileListComparison.h"

#include "engine/FileAddress.h"
#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/PathString.h"
#include "utility/FlintwellString.h"

#include <QStringBuilder>

namespace tabs {

FileListComparison::FileListComparison(FileAttributesMap scan, FileUpdater& run, Rule rule)
    : m_scan(std::move(scan)),
      m_run(run),
      m_rule(std::move(rule)),
      m_address(std::make_shared<const engine::FileAddress>(m_rule.fileBaseUrl))
{
    // Every found file is saved below the work folder and installed below
    // the AddOns folder at its relative path in standard form, which lies
    // inside any folder it is joined to: one check of the relative path
    // serves both folders and the run.
    if (!m_rule.addonsPath.isEmpty() && !m_rule.workPath.isEmpty()) {
        m_workPrefix = platform::path::standardizedSeparators(m_rule.workPath);
        if (!m_workPrefix.endsWith(QLatin1Char('/')))
            m_workPrefix += QLatin1Char('/');
    }
}

const QString& FileListComparison::joinedPath(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty()) {
        m_joined = platform::path::appendingPathComponent(folder, path);
        return m_joined;
    }
    // Kept when nobody holds the last one any more.
    m_joined.resize(0);
    m_joined.reserve(folder.size() + 1 + path.size());
    m_joined.append(folder);
    m_joined.append(QLatin1Char('/'));
    m_joined.append(path);
    if (m_joined.contains(QLatin1String("//")) || m_joined.endsWith(QLatin1Char('/')))
        m_joined = platform::path::standardizedSeparators(m_joined);
    return m_joined;
}

void FileListComparison::beginSlice(std::chrono::nanoseconds budget, std::optional<qsizetype> maxSteps)
{
    m_slicing = true;
    m_paused = false;
    ++m_slices;
    m_sliceSteps = 0;
    m_maxSteps = maxSteps;
    m_sliceBudgetNs = budget.count();
    m_sliceClock.start();
}

bool FileListComparison::beginAddOn(const std::optional<QString>& ignoreKey)
{
    if (ignoreKey && m_rule.isIgnored && m_rule.isIgnored(*ignoreKey)) {
        ++m_ignored;
        return false;
    }
    return true;
}

bool FileListComparison::addFileWithMd5(const QString& relativePath, const std::optional<QString>& md5)
{
    if (Flintwell::isStringEmptyOrBlank(md5))
        return false;
    const std::optional<QString> standard = platform::path::containedRelativePath(relativePath);
    if (const FileAttributes* installed = lookUp(standard ? *standard : relativePath))
        if (installed->isMd5Value(md5))
            return false;
    return add(standard, md5, 0);
}

bool FileListComparison::addFileWithCrc(const QString& relativePath, quint64 crc32)
{
    if (crc32 == 0)
        return false;
    const std::optional<QString> standard = platform::path::containedRelativePath(relativePath);
    if (const FileAttributes* installed = lookUp(standard ? *standard : relativePath))
        if (installed->isCrcValue(crc32))
            return false;
    return add(standard, std::nullopt, crc32);
}

const FileAttributes* FileListComparison::lookUp(const QString& standardRelativePath) const
{
    // The scan's keys are the paths as the file system lists them, which
    // are in standard form: "Good/./a.lua" is found as "Good/a.lua".
    const auto it = m_scan.constFind(standardRelativePath);
    return it != m_scan.constEnd() ? it.value().get() : nullptr;
}

bool FileListComparison::add(const std::optional<QString>& standardRelativePath, const std::optional<QString>& md5,
                             quint64 crc32)
{
    if (!standardRelativePath || m_workPrefix.isEmpty()) {
        ++m_refused;
        return false;
    }
    const QString& relative = *standardRelativePath;
    if (m_found == 0)
        m_run.reserve(qMax(m_scan.size(), m_listed));
    const QString saved = m_workPrefix % relative % m_rule.suffix;
    // The run refuses a second item for a path it already has; only what it
    // takes is counted.
    if (!m_run.addItemWithStandardPath(m_address, saved, relative, m_rule.suffix, md5, crc32))
        return false;
    ++m_found;
    return true;
}

QUrl FileListComparison::fileUrl(const QUrl& base, const QString& relativePathWithSuffix)
{
    return engine::FileAddress(base).urlFor(relativePathWithSuffix);
}

} // namespace tabs
