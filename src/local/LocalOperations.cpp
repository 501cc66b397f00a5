/*
 * Lists a folder's entries, copies ticked rows into a dated backup folder and deletes ticked rows.
 * A name that joinContained refuses is dropped from a listing and counts as failed in a backup or
 * removal. The batch functions carry on after a failed row, gather the failed names and report
 * progress once per row. Nothing is kept between calls.
 */
#include "local/LocalOperations.h"

#include <QDir>

#include "platform/Log.h"
#include "platform/PathString.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellDate.h"
#include "utility/FlintwellString.h"

namespace local {

namespace {

QStringList entryNames(const std::optional<QString>& folder, bool withHidden)
{
    QStringList names;
    // No game folder: no listing (a missing path would mean the documents folder).
    if (!folder || folder->isEmpty())
        return names;
    const QStringList paths = FWFileManager::listItemsInDirectoryAtPath(*folder, false);
    names.reserve(paths.size());
    for (const QString& path : paths) {
        const QString name = platform::path::lastPathComponent(path);
        if (!withHidden && Flintwell::startWith(name, QStringLiteral(".")))
            continue;
        // Backup and removal join names in the same way, so a row for a name refused here could
        // only fail later.
        if (!platform::path::joinContained(*folder, name)) {
            // Percent-encoding turns control characters into plain ASCII, so they cannot disturb
            // the log.
            QM_LOG() << QStringLiteral("Local: entry name refused: %1").arg(QString::fromLatin1(name.toUtf8().toPercentEncoding()));
            continue;
        }
        names.append(name);
    }
    return names;
}

void tellProgress(const Progress& progress, qsizetype k, qsizetype n)
{
    // k is the index of the row just handled: four rows report 0, 0.25, 0.5 and 0.75. The value 1
    // is not reached, so the end of the work shows only in the function's return.
    if (progress && n > 0)
        progress(float(double(k) / double(n)));
}

} // namespace

QStringList listEntryNames(const std::optional<QString>& folder)
{
    return entryNames(folder, false);
}

QStringList listAllEntryNames(const std::optional<QString>& folder)
{
    return entryNames(folder, true);
}

QString backupFolderName(const QDateTime& at)
{
    return QStringLiteral("AddOns_") + Flintwell::dateStringWithFormat(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

BackupResult backupEntries(const std::optional<QString>& addons, const std::optional<QString>& backupRoot,
                           const QDateTime& at, const QList<RowSnapshot>& rows, const Progress& progress)
{
    BackupResult result;
    const QString name = backupFolderName(at);
    const std::optional<QString> target =
        backupRoot ? platform::path::joinContained(*backupRoot, name) : std::nullopt;
    if (target)
        result.folderPath = *target;
    // A folder of that name already there is another backup of the same
    // second: adding to it would make neither a true picture of its moment.
    result.folderExisted = target && FWFileManager::existsItemOrLinkAtPath(*target);
    // The tests run left to right, so no folder is created when the source is missing or the
    // target is taken.
    result.folderMade =
        addons && target && !result.folderExisted && FWFileManager::createDirectoriesForPath(*target);

    // Decides after the loop whether a folder made here is kept. With 0 copies rmdir takes it
    // away, which works on an empty folder only, and folderName stays unset. A run with no ticked
    // row therefore has an empty failed list and still gives ok() as false.
    int copiedCount = 0;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const RowSnapshot& row = rows.at(k);
        if (row.checked) {
            bool copied = false;
            // Without a new folder the loop still runs, so that each ticked row lands in failed
            // and progress is reported as usual.
            if (result.folderMade) {
                const auto from = platform::path::joinContained(*addons, row.name);
                const auto to = platform::path::joinContained(*target, row.name);
                copied = from && to && FWFileManager::copyItemAtPath(*from, *to);
            }
            if (copied)
                ++copiedCount;
            else
                result.failed.append(row.name);
        }
        tellProgress(progress, k, rows.size());
    }
    // A folder that got nothing is no backup: it must not be taken for one.
    if (result.folderMade && (copiedCount > 0 || !QDir().rmdir(*target)))
        result.folderName = name;
    return result;
}

bool removeEntry(const std::optional<QString>& folder, const QString& name)
{
    if (!folder || folder->isEmpty())
        return false;
    const std::optional<QString> path = platform::path::joinContained(*folder, name);
    if (!path)
        return false;
    FWFileManager::removeItemAtPath(*path);
    // Success is judged by what is at the path afterwards, not by the removal call, so an entry
    // that had already gone counts as removed.
    return !FWFileManager::existsItemOrLinkAtPath(*path);
}

QStringList removeEntries(const std::optional<QString>& folder, const QList<RowSnapshot>& rows,
                          const Progress& progress)
{
    QStringList failed;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const RowSnapshot& row = rows.at(k);
        // The tick must be tested first: the second operand does the deleting, and swapping the
        // two would remove unticked rows as well.
        if (row.checked && !removeEntry(folder, row.name))
            failed.append(row.name);
        tellProgress(progress, k, rows.size());
    }
    return failed;
}

} // namespace local
