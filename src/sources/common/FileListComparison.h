#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/FileAttributes.h"

class FileAttributes;
class FileUpdater;
namespace engine {
class FileAddress;
}

namespace tabs {

// The comparison of a source's file list with the latest folder scan, shared
// by the file-list tabs. The source walks its own list and tells this object
// each add-on (with the key it goes by on the ignore list) and each of its
// files; the files to fetch are added to the update run.
//
//   FileListComparison cmp(scan, run, rule);
//   for (add-on : list) {
//       if (!cmp.beginAddOn(addOn.key)) continue;   // ignored: counted once
//       for (file : addOn.files) cmp.addFileWithMd5(relativePath, checksum);
//   }
//   cmp.foundCount(); cmp.ignoredCount();
//
// A file is fetched when its checksum is given (MD5 neither empty nor blank,
// CRC-32 not 0) and the scan has no entry under its relative path, or one
// with another checksum. The relative path is looked up, saved, installed
// and shown in its standard form ("Good/./a.lua" and "Good//a.lua" are
// "Good/a.lua", as the file system lists it). It is skipped when it would
// lead out of the folder it is joined to
// (platform::path::containedRelativePath): such a file is not counted.
//
// A long list is walked in slices, so that the window is not held for the
// whole of it: the walk keeps its place in position() and asks sliceFull()
// before each add-on (entry) and before each file after an add-on's first,
// returning at once when it is true; called again for the next slice, it
// goes on from that place. Without beginSlice a walk is never paused.
class FileListComparison {
public:
    struct Rule {
        QString addonsPath;   // install folder (AppDelegate::addonsPath)
        QString workPath;     // the source's cache folder
        QUrl fileBaseUrl;     // the files' base address
        QString suffix;       // appended to address and save path (".z", ".7z", "")
        // Whether an add-on key is on the ignore list; none: nothing is ignored.
        std::function<bool(const QString& key)> isIgnored;
    };

    // The scan is kept (an implicitly shared copy); the run must outlive
    // the comparison.
    FileListComparison(FileAttributesMap scan, FileUpdater& run, Rule rule);

    // False (and the ignored count goes up) when the key is on the ignore
    // list: the add-on's files are then not to be looked at. An add-on
    // without a key is never ignored.
    bool beginAddOn(const std::optional<QString>& ignoreKey);

    // One listed file, by its path below the AddOns folder as the document
    // writes it. True when it was added to the run.
    bool addFileWithMd5(const QString& relativePath, const std::optional<QString>& md5);
    bool addFileWithCrc(const QString& relativePath, quint64 crc32);

    // folder + "/" + path as platform::path::appendingPathComponent joins
    // them, made in a buffer the comparison reuses for the next call: a file
    // that is up to date then costs no allocation. Copy it to keep it.
    const QString& joinedPath(const QString& folder, const QString& path);

    // How many files the list holds, told before the first: the run makes
    // room for them all at once (a table growing past hundreds of thousands
    // of items would hold one slice for as long as it takes to copy it).
    void setListedFileCount(qsizetype count) { m_listed = count; }

    // The scan the list is compared with (paths below AddOns).
    const FileAttributesMap& scan() const { return m_scan; }
    int foundCount() const { return m_found; }
    int ignoredCount() const { return m_ignored; }
    // Files passed over because their path would leave a folder.
    int refusedCount() const { return m_refused; }

    // The address of a file: the base with the relative path (plus the
    // suffix) appended as a path after its percent escapes are resolved, and
    // escaped again as an address requires. A text whose escapes do not
    // resolve is appended as written (engine::FileAddress).
    static QUrl fileUrl(const QUrl& base, const QString& relativePathWithSuffix);

    // ---- Slices.
    // Where a paused walk goes on: the entry (add-on) and the file in it.
    struct Position {
        qsizetype entry = 0;
        qsizetype file = 0;
    };
    Position& position() { return m_position; }
    // Starts a slice, full once `budget` has passed or, where given, once
    // it has taken `maxSteps` steps (tests).
    void beginSlice(std::chrono::nanoseconds budget, std::optional<qsizetype> maxSteps = std::nullopt);
    // Counts a step; true when the slice is full (never for a slice's first
    // step, so that every slice gets on). The walk then returns.
    bool sliceFull()
    {
        if (!m_slicing || m_sliceSteps++ == 0)
            return false;
        if (m_maxSteps ? m_sliceSteps > *m_maxSteps
                       : (m_sliceSteps & 63) == 0 && m_sliceClock.nsecsElapsed() >= m_sliceBudgetNs)
            m_paused = true;
        return m_paused;
    }
    // Whether the last walk returned at a full slice, before the list's end.
    bool isPaused() const { return m_paused; }
    // Slices begun so far (1 during the first one).
    int sliceCount() const { return m_slices; }
    // The list the walk goes through, the same in every slice: `current` as
    // it was at the first slice (a list fetched meanwhile waits for the next
    // comparison).
    template <class List>
    std::shared_ptr<const List> walkedList(const std::shared_ptr<List>& current)
    {
        if (m_slices <= 1)
            m_walked = current;
        return std::static_pointer_cast<const List>(m_walked);
    }

private:
    const FileAttributes* lookUp(const QString& standardRelativePath) const;
    bool add(const std::optional<QString>& standardRelativePath, const std::optional<QString>& md5, quint64 crc32);

    const FileAttributesMap m_scan;
    FileUpdater& m_run;
    Rule m_rule;
    std::shared_ptr<const engine::FileAddress> m_address;
    // The work folder with a trailing "/"; empty when either folder is
    // missing (nothing can then be added).
    QString m_workPrefix;
    QString m_joined;
    int m_found = 0;
    int m_ignored = 0;
    int m_refused = 0;
    qsizetype m_listed = 0;

    Position m_position;
    bool m_slicing = false;
    bool m_paused = false;
    int m_slices = 0;
    qsizetype m_sliceSteps = 0;
    std::optional<qsizetype> m_maxSteps;
    qint64 m_sliceBudgetNs = 0;
    QElapsedTimer m_sliceClock;
    std::shared_ptr<const void> m_walked;
};

} // namespace tabs
