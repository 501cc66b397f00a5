#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "engine/FileItemInfo.h"
#include "platform/FWError.h"

// The kind of step a step-start report is about.
enum FileUpdaterOperation : int {
    FileUpdaterOperationDownload = 0,  // fetching the file
    FileUpdaterOperationUnpack = 1,    // unpacking it into the cache and installing it
};

namespace engine {
class ByteBudget;
class FileAddress;
namespace detail {
struct FileUpdaterRun;
}
} // namespace engine

// Brings a list of add-on files up to date, two steps per file: step 0
// downloads it (or finds a valid copy in the cache and skips the download),
// step 1 unpacks it into the cache if it is an archive, checks it against the
// expected checksum and installs it below the AddOns folder.
//
//   FileUpdater updater;                  // main thread; owned by the tab
//   updater.addItemWithUrl(...);          // every file before start
//   updater.setUpdateFileBlock(...);      // step starts, main thread
//   updater.setUpdateCompletedBlock(...); // once, with the failed files
//   updater.start();
//
// Downloads run on the run's own queue of the HTTP client, as wide as
// AppDelegate::maxConcurrentDownloadCount, each retried twice on a time-out
// (the client-wide default time-out applies). Unpack steps run on a pool
// bounded by the core count, and together hold no more bytes than
// unpackBudget allows. The first time a run writes into a folder it removes
// the stale temporary files a killed run left there (engine/TemporaryFiles.h).
// The AddOns and cache folders are read once, at start. An install never
// deletes first: the content goes to a temporary file beside the destination
// and is renamed over it; a folder in the way is never replaced. Every path
// is checked to stay inside its folder.
//
// All methods and every report: main thread. Destroying the updater while it
// runs cancels the run without any further report.
class FileUpdater {
public:
    using FileItemInfoPtr = std::shared_ptr<FileItemInfo>;
    using FileItemInfoList = QList<FileItemInfoPtr>;
    using UpdateFileBlock =
        std::function<void(FileUpdater& updater, const FileItemInfoPtr& item, FileUpdaterOperation step)>;
    using UpdateCompletedBlock = std::function<void(FileUpdater& updater, const std::optional<platform::FWError>& error,
                                                    const std::optional<FileItemInfoList>& errorItems)>;

    static const QString kCancelledDomain;    // "更新操作被取消"
    static constexpr qint64 kCancelledCode = -100;
    static const QString kErrorsDomainHead;   // "更新中遇到以下错误:\n"
    static constexpr qint64 kErrorsCode = -200;
    static const QString kDownloadFailedTip;  // "文件下载失败!"
    static const QString kUnpackFailedTip;    // "文件解压失败！"

    FileUpdater();
    ~FileUpdater();
    FileUpdater(const FileUpdater&) = delete;
    FileUpdater& operator=(const FileUpdater&) = delete;

    // Appends a file. An item is not added (false) when its relative path is
    // taken by an earlier item, or when its save path or its cache path is
    // the save path or the cache path of an earlier item (WowBox "A/x" and
    // "A/x.7z": the one's download is the other's unpacked copy), so that
    // two steps never write one file at once. Add every item before start.
    bool addItemWithUrl(const QUrl& url, const QString& rawSavePath, const QString& relativePath,
                        const QString& compress, const std::optional<QString>& md5, quint64 crc32);
    // The same for a caller that has already put the relative path into its
    // standard contained form (platform::path::containedRelativePath) and
    // made the save path from it: the relative path is not checked again.
    // The file's address is what `address` gives for the relative path and
    // `compress`, made when the file is fetched.
    bool addItemWithStandardPath(const std::shared_ptr<const engine::FileAddress>& address,
                                 const QString& rawSavePath, const QString& standardRelativePath,
                                 const QString& compress, const std::optional<QString>& md5, quint64 crc32);
    // Room for this many items, so that a long list is added without
    // growing the run's tables on the way.
    void reserve(qsizetype count);
    unsigned int itemCount() const;
    const FileItemInfoList& files() const;
    // Failed files in the order their failures were counted; missing before start.
    const std::optional<FileItemInfoList>& errorItems() const;

    void setUpdateFileBlock(UpdateFileBlock block) { m_updateFileBlock = std::move(block); }
    void setUpdateCompletedBlock(UpdateCompletedBlock block) { m_updateCompletedBlock = std::move(block); }

    // Starts the run and returns at once. Only the first call counts; after
    // a cancel it does nothing. A run without files completes at once (the
    // completion is queued) without error.
    void start();
    // Ends the run for good: pending and running downloads are cancelled, the
    // progress goes back to 0, and the completion report is made at once with
    // the error -100 "更新操作被取消" and the failed files so far (missing when
    // the run never started). Nothing is reported afterwards, except one
    // completion report per further call of cancel.
    void cancel();
    bool isCanceled() const;

    // What the unpack-and-install steps of all runs may be writing at once,
    // in bytes: a step takes its share before it starts (an archive it has
    // just downloaded: twice the size its entry declares, for the cache copy
    // and the install's temporary file, and the entry is held to that size;
    // content that is there already: its size) and gives it back at its
    // end. Process-wide; tests lower it. It lives as long as the unpack
    // pool; the steps on it count as background jobs, so
    // platform::beginShutdown waits for them, and once it has begun a step
    // that has not started is dropped (removing its download).
    static constexpr qint64 kDefaultUnpackByteBudget = qint64(1) << 30;
    static engine::ByteBudget& unpackBudget();

    // Steps finished (two per file).
    qint64 curStep() const;
    // Finished steps over all steps, in percent (single-precision division,
    // as the tabs show it); 0 with no files and after a cancel.
    double progressValue() const;

private:
    friend struct engine::detail::FileUpdaterRun;
    void reportStep(const FileItemInfoPtr& item, FileUpdaterOperation step);
    void reportCompletion(const std::optional<platform::FWError>& error,
                          const std::optional<FileItemInfoList>& errorItems);
    bool addItem(FileItemInfoPtr item);
    static void freeInSlices(std::shared_ptr<engine::detail::FileUpdaterRun> run);

    std::shared_ptr<engine::detail::FileUpdaterRun> d;
    UpdateFileBlock m_updateFileBlock;
    UpdateCompletedBlock m_updateCompletedBlock;
};
