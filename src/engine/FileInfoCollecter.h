#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/FileAttributes.h"
#include "platform/FWError.h"
#include "shell/core/AppDelegate.h"

// One scan of one folder in the background: lists every entry below it
// (folders, files and links at every depth, hidden ones included, but not
// the program's own temporary files and folders, see engine/TemporaryFiles.h)
// and makes a FileAttributes record per entry, reading files on several
// threads while the listing goes on. Below the folder no link is followed
// on the way to an entry (links are listed, not entered), even when a
// folder is swapped for one while the scan runs. Reports come on the main
// thread: one per entry in index order, then the end; or the missing-folder
// failure. They arrive in batches, and the main thread spends at most a few
// milliseconds on them at a time before other events get their turn.
//
//   auto collector = FileInfoCollecter::initWithDirectory(addons);
//   collector->setCollectBlock(...); setCompleteBlock(...); setFailedBlock(...);
//   collector->start();   // the caller need not keep the collector
//
// The scan thread and every queued report keep the collector alive until
// they are done. A report made when its callback is not set does nothing;
// a queued report calls the callback in force when it runs.
class FileInfoCollecter : public std::enable_shared_from_this<FileInfoCollecter> {
public:
    using CollectBlock = std::function<void(FileInfoCollecter& collector,
                                            const std::shared_ptr<FileAttributes>& attributes,
                                            unsigned int index)>;
    using CompleteBlock = std::function<void(FileInfoCollecter& collector)>;
    using FailedBlock = std::function<void(FileInfoCollecter& collector, const platform::FWError& error)>;

    // Error of a missing folder (or a plain file in its place).
    static const QString kFolderNotFoundDomain;  // "无法找到指定的文件夹"
    static constexpr qint64 kFolderNotFoundCode = 100;

    // A collector for the folder, used exactly as given; nothing is read yet.
    static std::shared_ptr<FileInfoCollecter> initWithDirectory(const QString& dirPath);

    FileInfoCollecter(const FileInfoCollecter&) = delete;
    FileInfoCollecter& operator=(const FileInfoCollecter&) = delete;

    // Set on the main thread, before start.
    void setCollectBlock(CollectBlock block)
    {
        m_collectBlock = std::move(block);
        ++m_collectBlockVersion;
    }
    void setCompleteBlock(CompleteBlock block) { m_completeBlock = std::move(block); }
    void setFailedBlock(FailedBlock block) { m_failedBlock = std::move(block); }

    // False when the folder is missing or is no folder (a link to a folder
    // counts as one): the failure report has then been made (on the main
    // thread) or queued (elsewhere). True when the scan thread was started.
    // Starting again after the end report runs a fresh scan with a new entry
    // list and result; starting while a scan runs is not supported.
    bool start();

    const QString& dirPath() const { return m_dirPath; }
    // Entries listed; 0 until the listing is made.
    unsigned int itemCount() const;
    // The relative paths listed ("/"-separated, a folder before its
    // contents); missing until the listing is made.
    std::optional<QStringList> subItems() const;
    // The scan result; missing until the scan starts it, complete from the
    // end report on (read it there).
    std::optional<FileAttributesMap> collections() const;

    // Threads that read files in one scan on this machine (the core count
    // less one, at least one).
    static int readerCount();

    // Tests: scans started from now on call `gate` on their thread with the
    // relative path of each folder right before it is opened ("" for the
    // scanned folder itself), and, with a read gate, read nothing until the
    // whole tree is listed and `gate` has returned. Empty functions end it.
    static void setFolderGateForTesting(std::function<void(const QString& relative)> gate);
    static void setReadGateForTesting(std::function<void()> gate);

private:
    // A report on its way to the main thread; the end report has no record.
    struct Report {
        unsigned int index = 0;
        std::shared_ptr<FileAttributes> record;
        bool end = false;
    };
    struct Delivery;
    explicit FileInfoCollecter(QString dirPath);
    void scan();
    platform::FWError folderNotFoundError() const;
    void reportFailure(const platform::FWError& error);
    void handOver(const std::shared_ptr<Delivery>& delivery, std::vector<Report>&& reports);
    void deliver(const std::shared_ptr<Delivery>& delivery);

    const QString m_dirPath;
    CollectBlock m_collectBlock;
    quint64 m_collectBlockVersion = 0;
    CompleteBlock m_completeBlock;
    FailedBlock m_failedBlock;
    std::function<void(const QString&)> m_folderGate;
    std::function<void()> m_readGate;

    // Written by the scan thread, read by the main thread.
    mutable std::mutex m_mutex;
    std::atomic<unsigned int> m_itemCount{0};
    std::optional<QStringList> m_subItems;
    std::optional<FileAttributesMap> m_results;
};
