#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The file work of the Local tab, free of widgets so that its jobs can run it
// on background threads. Every name comes from a folder listing and reaches
// the file system only through platform::path::joinContained.
namespace local {

// One row as a job sees it: taken at the job's start, never shared with the
// table, so later ticks and listings do not reach a running job.
struct RowSnapshot {
    QString name;
    bool checked = true;
};

// Told after every row (or entry) with k / n, k counting from 0.
using Progress = std::function<void(float value)>;

// The names directly inside the folder in the file system's order, files and
// folders alike, names beginning with "." left out. Nothing for a missing
// folder or none at all. A name that cannot be joined safely below the
// folder (control characters) is left out and logged.
QStringList listEntryNames(const std::optional<QString>& folder);
// Every name directly inside the folder, hidden ones included.
QStringList listAllEntryNames(const std::optional<QString>& folder);

// "AddOns_" followed by the local date and time as "yyyy-MM-dd HH:mm:ss".
QString backupFolderName(const QDateTime& at);

struct BackupResult {
    // The dated folder's path (empty without a backup folder).
    QString folderPath;
    // Whether that folder was made for this backup; when it was not, whether
    // it was there already.
    bool folderMade = false;
    bool folderExisted = false;
    // Its name ("AddOns_..."), when it holds the copies; a folder made but
    // left empty is removed again and has none.
    std::optional<QString> folderName;
    // Ticked entries that were not copied.
    QStringList failed;
    bool ok() const { return folderName.has_value() && failed.isEmpty(); }
};

// Makes backupRoot/AddOns_<at> (with missing parents) and copies each ticked
// row's entry of `addons` into it under its own name. A folder of that name
// that is there already is not added to: the backup fails as a whole. A
// failed copy leaves no half-made entry behind (FWFileManager removes it).
// Progress after every row, ticked or not.
BackupResult backupEntries(const std::optional<QString>& addons, const std::optional<QString>& backupRoot,
                           const QDateTime& at, const QList<RowSnapshot>& rows, const Progress& progress);

// Removes `name` from `folder` for good, with everything in it. True when
// nothing is left at that name afterwards (also when it had gone already).
bool removeEntry(const std::optional<QString>& folder, const QString& name);

// removeEntry for every ticked row, in order, progress after every row.
// Returns the names that are still there.
QStringList removeEntries(const std::optional<QString>& folder, const QList<RowSnapshot>& rows,
                          const Progress& progress);

} // namespace local
