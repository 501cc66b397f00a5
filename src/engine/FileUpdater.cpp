#include "engine/FileUpdater.h"

#include "engine/FileDigest.h"
#include "platform/ArchiveOutputFile.h"
#include "platform/ArchiveReader.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "shell/core/AppDelegate.h"
#include "utility/FWFileManager.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace path = platform::path;

const QString FileUpdater::kCancelledDomain = QStringLiteral("更新操作被取消");
const QString FileUpdater::kErrorsDomainHead = QStringLiteral("更新中遇到以下错误:\n");
const QString FileUpdater::kDownloadFailedTip = QStringLiteral("文件下载失败!");
const QString FileUpdater::kUnpackFailedTip = QStringLiteral("文件解压失败！");

namespace {

const QString kItemKey = QStringLiteral("data");

// Unpack-and-install steps of every run share one pool as wide as the
// machine: a run of thousands of cached files must not start a thread each.
QThreadPool& unpackPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// A full path from a caller, accepted only when it lies strictly inside
// `base` by the join-and-contain rule (no "..", no control characters, not
// the base itself).
std::optional<QString> containedFullPath(const QString& base, const QString& full)
{
    const QString b = path::standardizedSeparators(base);
    if (b.isEmpty())
        return std::nullopt;
    const QString prefix = b == QLatin1String("/") ? b : b + QLatin1Char('/');
    const QString f = path::standardizedSeparators(full);
    if (!f.startsWith(prefix))
        return std::nullopt;
    return path::joinContained(b, f.mid(prefix.size()));
}

enum class CopyOutcome { Installed, Mismatch, Failed };

// Copies the content over the destination through a temporary file in the
// destination's folder, checking the expected checksum on the same bytes:
// the old file stays until the new one is complete and verified.
CopyOutcome installVerified(const QString& content, const QString& destination, const FileItemInfo& item)
{
    const QFileInfo dest(destination);
    if (dest.isDir() && !dest.isSymLink())
        return CopyOutcome::Failed;
    platform::AtomicOutputFile out(destination);
    if (!out.open(true))
        return CopyOutcome::Failed;
    engine::DigestAccumulator digest(item.isCrcCheck() && !item.isMd5Check(), item.isMd5Check());
    const bool copied = engine::readRegularFileChunks(content, [&](const char* data, qint64 size) {
        digest.addData(data, size);
        return out.write(data, size);
    });
    if (!copied)
        return CopyOutcome::Failed;
    if (!item.matchesExpectedChecksum(engine::FileDigest{digest.crc32(), digest.md5Hex(), digest.size()}))
        return CopyOutcome::Mismatch;
    return out.commit() ? CopyOutcome::Installed : CopyOutcome::Failed;
}

} // namespace

namespace engine::detail {

struct FileUpdaterRun : std::enable_shared_from_this<FileUpdaterRun> {
    FileUpdater::FileItemInfoList files;
    // Relative paths (normalised), and the save and cache paths, of the
    // items already in the run.
    QSet<QString> takenRelativePaths;
    QSet<QString> takenFilePaths;

    // Fixed by start(), before any other thread sees the run.
    std::optional<QString> addonsRoot;
    QString cacheRoot;
    platform::HttpQueuePtr queue;

    std::atomic<bool> canceled{false};
    // The run is running work (MainThread.h) from start() to its end.
    platform::WorkToken work;

    // Main thread only.
    FileUpdater* owner = nullptr;
    bool started = false;
    bool completed = false;
    qint64 curStep = 0;
    std::optional<FileUpdater::FileItemInfoList> errorItems;

    void makeQueue(unsigned int width);
    void queueDownloads();
    void stepZeroFinished(qsizetype index, bool ok, bool downloaded);
    void runUnpackStep(qsizetype index, bool downloaded);
    void stepOneFinished(qsizetype index, const std::optional<QString>& failure);
    void checkCompletion();
    std::optional<QString> unpackAndInstall(const FileItemInfo& item, bool downloaded) const;
    void stopDownloads();

    void postStepZero(qsizetype index, bool ok, bool downloaded)
    {
        auto self = shared_from_this();
        platform::performOnMainThread([self, index, ok, downloaded] { self->stepZeroFinished(index, ok, downloaded); });
    }
    std::optional<qsizetype> indexOf(const platform::HttpRequestPtr& request) const
    {
        const auto value = request->userInfoObjectForKey(kItemKey);
        if (!value)
            return std::nullopt;
        bool ok = false;
        const qsizetype index = value->toLongLong(&ok);
        if (!ok || index < 0 || index >= files.size())
            return std::nullopt;
        return index;
    }
};

void FileUpdaterRun::makeQueue(unsigned int width)
{
    queue = platform::HttpQueue::create();
    queue->setMaxConcurrentOperationCount(static_cast<int>(qMin(width, 1000u)));
    // One failing file must not stop the others.
    queue->setShouldCancelAllRequestsOnFailure(false);
    // The hooks hold the run weakly: the run owns the queue.
    std::weak_ptr<FileUpdaterRun> weak = shared_from_this();
    queue->setRequestDidStartHook([weak](const platform::HttpRequestPtr& request) {
        const auto run = weak.lock();
        if (!run || run->canceled || !run->owner)
            return;
        if (const auto index = run->indexOf(request))
            run->owner->reportStep(run->files.at(*index), FileUpdaterOperationDownload);
    });
    queue->setRequestDidFinishHook([weak](const platform::HttpRequestPtr& request) {
        const auto run = weak.lock();
        if (!run)
            return;
        if (const auto index = run->indexOf(request)) {
            const int status = request->responseStatusCode();
            const bool ok = status >= 200 && status <= 299;
            if (!ok)
                QM_LOG() << QStringLiteral("downloadFailed %1").arg(request->url().value_or(QUrl()).toString());
            run->stepZeroFinished(*index, ok, true);
        }
    });
    queue->setRequestDidFailHook([weak](const platform::HttpRequestPtr& request) {
        const auto run = weak.lock();
        if (!run)
            return;
        QM_LOG() << QStringLiteral("downloadFailed %1").arg(request->url().value_or(QUrl()).toString());
        if (const auto index = run->indexOf(request))
            run->stepZeroFinished(*index, false, true);
    });
    queue->go();
}

void FileUpdaterRun::stopDownloads()
{
    if (!queue)
        return;
    queue->clearHooks();
    // A download the queueing thread adds after this never starts.
    queue->setSuspended(true);
    queue->cancelAllOperations();
}

void FileUpdaterRun::queueDownloads()
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (canceled)
            return;
        const FileItemInfo& item = *files.at(i);
        const auto raw = containedFullPath(cacheRoot, item.rawSavePath());
        const auto cache = containedFullPath(cacheRoot, item.cachePath());
        if (!raw || !cache) {
            // Nothing is removed or written for a path outside the cache.
            QM_LOG() << QStringLiteral("refused save path %1 %2").arg(item.rawSavePath(), item.url().toString());
            postStepZero(i, false, false);
            continue;
        }
        if (!addonsRoot || !path::joinContained(*addonsRoot, item.relativePath())) {
            // Its unpack step fails at once; nothing is fetched, removed or
            // written for it (an empty relative path may even have made the
            // save path a whole folder of the cache).
            postStepZero(i, true, false);
            continue;
        }
        if (!item.isFileNeedReDownload()) {
            postStepZero(i, true, false);
            continue;
        }
        FWFileManager::removeItemAtPath(*raw);
        FWFileManager::createDirectoriesForFileAtPath(*raw);
        auto request = platform::HttpRequest::requestWithURL(
            item.url().isValid() ? std::optional<QUrl>(item.url()) : std::nullopt);
        request->setDownloadDestinationPath(*raw);
        request->setMaxResponseBytes(platform::ReplyLimit::kArchive);
        request->setNumberOfTimesToRetryOnTimeout(2);
        request->addUserInfoObject(QVariant::fromValue<qint64>(i), kItemKey);
        if (canceled)
            return;
        queue->addOperation(request);
    }
}

void FileUpdaterRun::stepZeroFinished(qsizetype index, bool ok, bool downloaded)
{
    if (canceled || completed)
        return;
    const auto& item = files.at(index);
    if (ok) {
        curStep += 1;
        auto self = shared_from_this();
        unpackPool().start([self, index, downloaded] { self->runUnpackStep(index, downloaded); });
        return;
    }
    curStep += 2;  // the unpack step will not happen
    item->setErrorTip(FileUpdater::kDownloadFailedTip);
    errorItems->append(item);
    checkCompletion();
}

void FileUpdaterRun::runUnpackStep(qsizetype index, bool downloaded)
{
    // A step still waiting for the pool when the run was cancelled is dropped.
    if (canceled)
        return;
    auto self = shared_from_this();
    const auto item = files.at(index);
    platform::performOnMainThread([self, item] {
        if (!self->canceled && self->owner)
            self->owner->reportStep(item, FileUpdaterOperationUnpack);
    });
    const std::optional<QString> failure = unpackAndInstall(*item, downloaded);
    platform::performOnMainThread([self, index, failure] { self->stepOneFinished(index, failure); });
}

std::optional<QString> FileUpdaterRun::unpackAndInstall(const FileItemInfo& item, bool downloaded) const
{
    const auto raw = containedFullPath(cacheRoot, item.rawSavePath());
    const auto cache = containedFullPath(cacheRoot, item.cachePath());
    const auto destination =
        addonsRoot ? path::joinContained(*addonsRoot, item.relativePath()) : std::optional<QString>();
    const FileCompressKind kind = item.compressKind();
    const bool archive = kind != FileCompressKind::Plain;
    const QString address = item.url().toString();

    std::optional<QString> failure;
    if (!raw || !cache) {
        failure = FileUpdater::kDownloadFailedTip;
    } else if (!destination) {
        QM_LOG() << QStringLiteral("refused destination %1").arg(item.relativePath());
        failure = FileUpdater::kUnpackFailedTip;
    } else if (kind == FileCompressKind::Rar || kind == FileCompressKind::Unknown || (archive && *cache == *raw)) {
        failure = FileUpdater::kUnpackFailedTip;
    } else {
        bool ready = true;
        if (archive && downloaded) {
            platform::FWError error;
            if (kind == FileCompressKind::SevenZip) {
                FWFileManager::createDirectoriesForFileAtPath(*cache);
                ready = platform::ArchiveReader::extract7zEntry(*raw, path::lastPathComponent(item.relativePath()),
                                                                *cache, &error);
                QM_LOG() << QStringLiteral("=====7z解压====%1   %2   %3")
                                .arg(QString::number(ready ? 1 : 0), *raw, *cache);
            } else {
                ready = platform::ArchiveReader::extractFirstZipEntry(*raw, *cache, nullptr, &error);
                if (!ready)
                    QM_LOG() << QStringLiteral("===zip解压失败===%1").arg(error.description());
            }
        }
        if (!ready) {
            failure = FileUpdater::kUnpackFailedTip;
        } else {
            const CopyOutcome outcome = installVerified(archive ? *cache : *raw, *destination, item);
            if (kind == FileCompressKind::SevenZip)
                QM_LOG() << QStringLiteral("======移动====%1").arg(outcome == CopyOutcome::Installed ? 1 : 0);
            if (outcome == CopyOutcome::Mismatch) {
                QM_LOG() << QStringLiteral("checksum mismatch %1 %2").arg(item.relativePath(), address);
                // A wrong unpacked copy is of no use to a later run either.
                if (archive)
                    FWFileManager::removeItemAtPath(*cache);
                failure = archive ? FileUpdater::kUnpackFailedTip : FileUpdater::kDownloadFailedTip;
            } else if (outcome == CopyOutcome::Failed) {
                failure = FileUpdater::kUnpackFailedTip;
            }
        }
        if (failure && kind == FileCompressKind::SevenZip)
            QM_LOG() << QStringLiteral("==失败==%1").arg(address);
    }
    // The download itself is never kept: the unpacked copy is the cache.
    if (raw && destination)
        FWFileManager::removeItemAtPath(*raw);
    return failure;
}

void FileUpdaterRun::stepOneFinished(qsizetype index, const std::optional<QString>& failure)
{
    if (canceled || completed)
        return;
    curStep += 1;
    if (failure) {
        const auto& item = files.at(index);
        item->setErrorTip(*failure);
        errorItems->append(item);
    }
    checkCompletion();
}

void FileUpdaterRun::checkCompletion()
{
    if (completed || canceled || curStep < 2 * static_cast<qint64>(files.size()))
        return;
    completed = true;
    // Held until the completion has been reported (and what it starts has begun).
    const platform::WorkToken ending = std::exchange(work, nullptr);
    std::optional<platform::FWError> error;
    if (!errorItems->isEmpty()) {
        QString text = FileUpdater::kErrorsDomainHead;
        for (const auto& item : *errorItems)
            text += QStringLiteral("%1 %2 \n").arg(item->relativePath(), item->errorTip().value_or(QString()));
        error = platform::FWError(text, FileUpdater::kErrorsCode);
    }
    if (owner) {
        const std::optional<FileUpdater::FileItemInfoList> failed = errorItems;
        owner->reportCompletion(error, failed);
    }
}

} // namespace engine::detail

using engine::detail::FileUpdaterRun;

FileUpdater::FileUpdater() : d(std::make_shared<FileUpdaterRun>())
{
    d->owner = this;
}

FileUpdater::~FileUpdater()
{
    // The owner let go: the run stops and reports to no one.
    d->owner = nullptr;
    d->canceled = true;
    d->stopDownloads();
    d->work.reset();
}

bool FileUpdater::addItemWithUrl(const QUrl& url, const QString& rawSavePath, const QString& relativePath,
                                 const QString& compress, const std::optional<QString>& md5, quint64 crc32)
{
    if (d->started)
        return false;
    // "a//b" and "a/./b" name the same file as "a/b".
    const QString relativeKey = path::joinContained(QStringLiteral("/"), relativePath).value_or(relativePath);
    auto item = std::make_shared<FileItemInfo>(url, rawSavePath, relativePath, compress, md5, crc32);
    const QString saveKey = path::standardizedSeparators(rawSavePath);
    const QString cacheKey = path::standardizedSeparators(item->cachePath());
    if (d->takenRelativePaths.contains(relativeKey) || d->takenFilePaths.contains(saveKey)
        || d->takenFilePaths.contains(cacheKey)) {
        QM_LOG() << QStringLiteral("duplicate update item %1").arg(relativePath);
        return false;
    }
    d->takenRelativePaths.insert(relativeKey);
    d->takenFilePaths.insert(saveKey);
    d->takenFilePaths.insert(cacheKey);
    d->files.append(std::move(item));
    return true;
}

unsigned int FileUpdater::itemCount() const
{
    return static_cast<unsigned int>(d->files.size());
}

const FileUpdater::FileItemInfoList& FileUpdater::files() const
{
    return d->files;
}

const std::optional<FileUpdater::FileItemInfoList>& FileUpdater::errorItems() const
{
    return d->errorItems;
}

void FileUpdater::start()
{
    if (d->started)
        return;
    d->started = true;
    if (d->canceled)
        return;
    d->errorItems = FileItemInfoList();
    d->work = platform::beginWork();
    // Read once: a game-folder change during the run must not split its
    // installs across two folders.
    d->addonsRoot = AppDelegate::addonsPath();
    d->cacheRoot = AppDelegate::cachePath();
    if (d->files.isEmpty()) {
        auto run = d;
        platform::postToMainThread([run] { run->checkCompletion(); });
        return;
    }
    d->makeQueue(AppDelegate::maxConcurrentDownloadCount());
    auto run = d;
    platform::runInBackground([run] { run->queueDownloads(); });
}

void FileUpdater::cancel()
{
    d->canceled = true;
    d->stopDownloads();
    d->curStep = 0;
    const platform::WorkToken ending = std::exchange(d->work, nullptr);
    // Copies: the callback may drop the updater, and the run with it.
    const std::optional<FileItemInfoList> failed = d->errorItems;
    reportCompletion(platform::FWError(kCancelledDomain, kCancelledCode), failed);
}

bool FileUpdater::isCanceled() const
{
    return d->canceled;
}

qint64 FileUpdater::curStep() const
{
    return d->curStep;
}

double FileUpdater::progressValue() const
{
    const unsigned int count = itemCount();
    if (count == 0)
        return 0.0;
    // Single precision as the tabs have always shown it: 3 of 6 steps is 50.
    return static_cast<double>(static_cast<float>(d->curStep) / static_cast<float>(2 * count)) * 100.0;
}

void FileUpdater::reportStep(const FileItemInfoPtr& item, FileUpdaterOperation step)
{
    // A copy: the callback may drop the updater.
    if (const UpdateFileBlock block = m_updateFileBlock)
        block(*this, item, step);
}

void FileUpdater::reportCompletion(const std::optional<platform::FWError>& error,
                                   const std::optional<FileItemInfoList>& errorItems)
{
    if (const UpdateCompletedBlock block = m_updateCompletedBlock)
        block(*this, error, errorItems);
}
