#include "engine/FileUpdater.h"

#include "engine/ByteBudget.h"
#include "engine/FileAddress.h"
#include "engine/FileDigest.h"
#include "engine/TemporaryFiles.h"
#include "platform/ArchiveReader.h"
#include "platform/AtomicOutputFile.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "platform/ShownText.h"
#include "shell/core/AppDelegate.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellObject.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

namespace path = platform::path;

const QString FileUpdater::kCancelledDomain = QStringLiteral("更新操作被取消");
const QString FileUpdater::kErrorsDomainHead = QStringLiteral("更新中遇到以下错误:\n");
const QString FileUpdater::kDownloadFailedTip = QStringLiteral("文件下载失败!");
const QString FileUpdater::kUnpackFailedTip = QStringLiteral("文件解压失败！");

namespace {

const QString kItemKey = QStringLiteral("data");

// A dropped run of this many items or more is freed a slice at a time.
constexpr qsizetype kFreeInSlicesFrom = 2000;
// Main-thread time one slice of that may take.
constexpr qint64 kFreeSliceNs = 2'000'000;

// Unpack-and-install steps of every run share one pool as wide as the
// machine (a run of thousands of cached files must not start a thread
// each), and one budget of bytes (FileUpdater::unpackBudget). One object,
// so that the budget lives as long as the pool whose tasks release into it:
// the pool, declared last, goes first and waits for its tasks.
struct UnpackSteps {
    engine::ByteBudget budget{FileUpdater::kDefaultUnpackByteBudget};
    QThreadPool pool;

    UnpackSteps() { pool.setMaxThreadCount(qMax(2, QThread::idealThreadCount())); }
};

UnpackSteps& unpackSteps()
{
    static UnpackSteps steps;
    return steps;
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

// The paths the items of a run write, so that no two of them write one file:
// not the same relative path (in standard form), and no save or cache path
// that is another item's save or cache path.
class TakenPaths {
public:
    // False, and nothing taken, when the item would write what an earlier
    // one writes.
    bool take(const FileItemInfo& item, const FileUpdater::FileItemInfoList& earlier);
    void reserve(qsizetype count);

private:
    // While every item is a standard one saved below one folder with one
    // suffix (what a list comparison adds), its cache path is that folder
    // and its relative path, and its save path the cache path and the
    // suffix: the cache paths alone tell every clash, at one or two lookups
    // an item instead of three.
    bool fitsUniform(const FileItemInfo& item) const;
    bool takeUniform(const FileItemInfo& item);
    void becomeGeneral(const FileUpdater::FileItemInfoList& earlier);
    bool takeGeneral(const FileItemInfo& item);

    enum class Mode { Empty, Uniform, General };
    Mode m_mode = Mode::Empty;
    QString m_firstSavePath;
    qsizetype m_folderLength = 0;  // of the save folder, its "/" included
    QString m_suffix;
    // Uniform: the cache paths, as views into the items' save paths (the
    // items belong to the same run and never change): nothing is copied or
    // made for the check.
    QSet<QStringView> m_cachePaths;
    QSet<QString> m_relatives;   // general
    QSet<QString> m_files;       // general: save and cache paths
    qsizetype m_reserved = 0;
};

bool TakenPaths::fitsUniform(const FileItemInfo& item) const
{
    if (!item.hasStandardPaths() || !item.containedRelativePath())
        return false;
    const QString& raw = item.rawSavePath();
    const QString& relative = *item.containedRelativePath();
    const QString& suffix = item.compressSuffix();
    const qsizetype folderLength = raw.size() - relative.size() - suffix.size();
    if (folderLength < 1 || raw.at(folderLength - 1) != QLatin1Char('/') || !raw.endsWith(suffix)
        || QStringView(raw).sliced(folderLength, relative.size()) != relative)
        return false;
    if (item.cachePathInSavePath().size() != raw.size() - suffix.size())
        return false;
    if (m_mode == Mode::Empty)
        return true;
    return m_mode == Mode::Uniform && suffix == m_suffix && folderLength == m_folderLength
           && QStringView(raw).first(folderLength) == QStringView(m_firstSavePath).first(folderLength);
}

bool TakenPaths::takeUniform(const FileItemInfo& item)
{
    if (m_mode == Mode::Empty) {
        m_mode = Mode::Uniform;
        m_firstSavePath = item.rawSavePath();
        m_suffix = item.compressSuffix();
        m_folderLength = m_firstSavePath.size() - item.containedRelativePath()->size() - m_suffix.size();
        m_cachePaths.reserve(m_reserved);
    }
    const QStringView cache = item.cachePathInSavePath();
    const qsizetype before = m_cachePaths.size();
    // The same cache path: the same relative path, the same save path.
    m_cachePaths.insert(cache);
    if (m_cachePaths.size() == before)
        return false;
    if (m_suffix.isEmpty())
        return true;
    // Its save path is another's cache path, or its cache path another's
    // save path (that one's cache path and the suffix).
    if (m_cachePaths.contains(QStringView(item.rawSavePath()))
        || (cache.endsWith(m_suffix) && m_cachePaths.contains(cache.chopped(m_suffix.size())))) {
        m_cachePaths.remove(cache);
        return false;
    }
    return true;
}

void TakenPaths::becomeGeneral(const FileUpdater::FileItemInfoList& earlier)
{
    m_mode = Mode::General;
    m_cachePaths = QSet<QStringView>();
    m_relatives.reserve(qMax(m_reserved, earlier.size()));
    m_files.reserve(2 * qMax(m_reserved, earlier.size()));
    for (const auto& item : earlier)
        takeGeneral(*item);
}

bool TakenPaths::takeGeneral(const FileItemInfo& item)
{
    // "a//b" and "a/./b" name the same file as "a/b".
    const QString& relativeKey = item.containedRelativePath() ? *item.containedRelativePath() : item.relativePath();
    const QString saveKey =
        item.hasStandardPaths() ? item.rawSavePath() : path::standardizedSeparators(item.rawSavePath());
    const QString cacheKey = item.hasStandardPaths() ? item.cachePath() : path::standardizedSeparators(item.cachePath());
    // Inserted straight away (each key hashed once); taken out again for a
    // clash, which is rare.
    const qsizetype relativesBefore = m_relatives.size();
    m_relatives.insert(relativeKey);
    const bool relativeNew = m_relatives.size() != relativesBefore;
    qsizetype filesBefore = m_files.size();
    m_files.insert(saveKey);
    const bool saveNew = m_files.size() != filesBefore;
    bool cacheNew = true;
    if (cacheKey != saveKey) {
        filesBefore = m_files.size();
        m_files.insert(cacheKey);
        cacheNew = m_files.size() != filesBefore;
    }
    if (relativeNew && saveNew && cacheNew)
        return true;
    if (relativeNew)
        m_relatives.remove(relativeKey);
    if (saveNew)
        m_files.remove(saveKey);
    if (cacheNew && cacheKey != saveKey)
        m_files.remove(cacheKey);
    return false;
}

bool TakenPaths::take(const FileItemInfo& item, const FileUpdater::FileItemInfoList& earlier)
{
    if (m_mode != Mode::General && fitsUniform(item))
        return takeUniform(item);
    if (m_mode != Mode::General)
        becomeGeneral(earlier);
    return takeGeneral(item);
}

void TakenPaths::reserve(qsizetype count)
{
    m_reserved = qMax(m_reserved, count);
    if (m_mode == Mode::Uniform) {
        m_cachePaths.reserve(count);
    } else if (m_mode == Mode::General) {
        m_relatives.reserve(count);
        m_files.reserve(2 * count);
    }
}

struct FileUpdaterRun : std::enable_shared_from_this<FileUpdaterRun> {
    FileUpdater::FileItemInfoList files;
    TakenPaths taken;

    // Fixed by start(), before any other thread sees the run.
    std::optional<QString> addonsRoot;
    QString cacheRoot;
    platform::HttpQueuePtr queue;

    // Where each file goes, checked once: written by the queueing thread
    // before the file's step 0 is handed on, read by its unpack step.
    struct ItemPaths {
        std::optional<QString> raw;          // save path, inside the cache folder
        std::optional<QString> cache;        // cache path, inside the cache folder
        std::optional<QString> destination;  // below the AddOns folder
    };
    std::vector<ItemPaths> paths;

    // Folders the run has cleaned of stale temporary files (any thread).
    std::mutex sweptMutex;
    QSet<QString> swept;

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
    ItemPaths resolvePaths(const FileItemInfo& item) const;
    void queueDownloads();
    void stepZeroFinished(qsizetype index, bool ok, bool downloaded);
    void runUnpackStep(qsizetype index, bool downloaded);
    // What an unpack step may write (a share of the unpack budget), and the
    // caps its extraction keeps to so that it writes no more.
    struct UnpackShare {
        qint64 bytes = 1;
        platform::ArchiveLimits limits = platform::ArchiveReader::limits();
    };
    static UnpackShare shareOf(const FileItemInfo& item, const ItemPaths& where, bool downloaded);
    // A step that does not run removes the archive it downloaded, as a
    // finished one does.
    static void dropStep(const ItemPaths& where, bool downloaded);
    // Removes stale temporary files of ours from the folder, the first time
    // the run writes into it.
    void sweepOnce(const QString& folder);
    void stepOneFinished(qsizetype index, const std::optional<QString>& failure);
    void checkCompletion();
    std::optional<QString> unpackAndInstall(const FileItemInfo& item, const ItemPaths& where, bool downloaded,
                                            const platform::ArchiveLimits& limits) const;
    void stopDownloads();

    void postStepZero(qsizetype index, bool ok, bool downloaded)
    {
        auto self = shared_from_this();
        Flintwell::performBlockOnMainThread([self, index, ok, downloaded] { self->stepZeroFinished(index, ok, downloaded); });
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

FileUpdaterRun::ItemPaths FileUpdaterRun::resolvePaths(const FileItemInfo& item) const
{
    ItemPaths where;
    where.raw = containedFullPath(cacheRoot, item.rawSavePath());
    const QString cache = item.cachePath();
    where.cache = cache == item.rawSavePath() ? where.raw : containedFullPath(cacheRoot, cache);
    if (addonsRoot && item.containedRelativePath())
        where.destination = path::joinContained(*addonsRoot, *item.containedRelativePath());
    return where;
}

void FileUpdaterRun::queueDownloads()
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (canceled)
            return;
        const FileItemInfo& item = *files.at(i);
        paths[size_t(i)] = resolvePaths(item);
        const auto& raw = paths[size_t(i)].raw;
        if (!raw || !paths[size_t(i)].cache) {
            // Nothing is removed or written for a path outside the cache.
            QM_LOG() << QStringLiteral("refused save path %1 %2").arg(item.rawSavePath(), item.url().toString());
            postStepZero(i, false, false);
            continue;
        }
        if (!paths[size_t(i)].destination) {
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
        sweepOnce(path::deletingLastPathComponent(*raw));
        const QUrl url = item.url();
        auto request = platform::HttpRequest::requestWithURL(url.isValid() ? std::optional<QUrl>(url) : std::nullopt);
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
        // Counted as a background job until it has run or been dropped, so
        // that shutdown waits for it (it drops itself once shutdown began).
        unpackSteps().pool.start([self, index, downloaded, job = platform::beginBackgroundJob()] {
            self->runUnpackStep(index, downloaded);
        });
        return;
    }
    curStep += 2;  // the unpack step will not happen
    item->setErrorTip(FileUpdater::kDownloadFailedTip);
    errorItems->append(item);
    checkCompletion();
}

FileUpdaterRun::UnpackShare FileUpdaterRun::shareOf(const FileItemInfo& item, const ItemPaths& where, bool downloaded)
{
    UnpackShare share;
    const FileCompressKind kind = item.compressKind();
    const bool extracted = downloaded && (kind == FileCompressKind::Zip || kind == FileCompressKind::SevenZip)
                           && where.raw && where.cache && where.destination && *where.raw != *where.cache;
    if (!extracted) {
        // Content that is there already (a plain download, a valid cached
        // copy) is copied as it is; anything else fails before it writes.
        const std::optional<QString>& content = kind == FileCompressKind::Plain ? where.raw : where.cache;
        share.bytes = content ? qMax<qint64>(1, QFileInfo(*content).size()) : 1;
        return share;
    }
    // An archive just downloaded: the entry it unpacks into the cache, then
    // the install's temporary file beside the destination, each as large as
    // the entry declares in the archive's directory. The extraction is held
    // to that size, so an entry that holds more stops there.
    platform::FWError error;
    const std::optional<qint64> declared = kind == FileCompressKind::SevenZip
        ? platform::ArchiveReader::entry7zSize(*where.raw, path::lastPathComponent(item.relativePath()), &error,
                                               share.limits)
        : platform::ArchiveReader::firstZipEntrySize(*where.raw, &error, share.limits);
    if (declared && *declared <= share.limits.maxEntryBytes) {
        share.limits.maxEntryBytes = *declared;
        share.bytes = 2 * qMax<qint64>(1, *declared);
    } else if (!declared && error.code == 0) {
        // No size declared: anything up to the entry cap.
        share.bytes = 2 * share.limits.maxEntryBytes;
    }
    // Else the extraction fails before it writes (unreadable, no such
    // entry, above the cap): the smallest share.
    return share;
}

void FileUpdaterRun::sweepOnce(const QString& folder)
{
    {
        std::lock_guard lock(sweptMutex);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    if (const int removed = engine::removeStaleTemporaryFiles(folder))
        QM_LOG() << QStringLiteral("removed %1 stale temporary files in %2").arg(removed).arg(folder);
}

void FileUpdaterRun::dropStep(const ItemPaths& where, bool downloaded)
{
    if (downloaded && where.raw && where.destination)
        FWFileManager::removeItemAtPath(*where.raw);
}

void FileUpdaterRun::runUnpackStep(qsizetype index, bool downloaded)
{
    const ItemPaths& where = paths[size_t(index)];
    // A step still waiting for the pool when the run was cancelled, or the
    // program began to end, is dropped.
    const auto dropped = [&] { return canceled || platform::shutdownBegun(); };
    if (dropped())
        return dropStep(where, downloaded);
    const auto item = files.at(index);
    // What the steps of every run may write at once is bounded: a few
    // archives that each unpack into gigabytes must not fill the disk
    // together.
    const UnpackShare wanted = shareOf(*item, where, downloaded);
    const engine::ByteBudgetShare share(FileUpdater::unpackBudget(), wanted.bytes);
    if (dropped())
        return dropStep(where, downloaded);
    auto self = shared_from_this();
    Flintwell::performBlockOnMainThread([self, item] {
        if (!self->canceled && self->owner)
            self->owner->reportStep(item, FileUpdaterOperationUnpack);
    });
    // A killed run may have left temporary files where this one writes.
    if (where.cache && item->compressKind() != FileCompressKind::Plain)
        sweepOnce(path::deletingLastPathComponent(*where.cache));
    if (where.destination)
        sweepOnce(path::deletingLastPathComponent(*where.destination));
    const std::optional<QString> failure = unpackAndInstall(*item, where, downloaded, wanted.limits);
    Flintwell::performBlockOnMainThread([self, index, failure] { self->stepOneFinished(index, failure); });
}

std::optional<QString> FileUpdaterRun::unpackAndInstall(const FileItemInfo& item, const ItemPaths& where,
                                                        bool downloaded, const platform::ArchiveLimits& limits) const
{
    const auto& raw = where.raw;
    const auto& cache = where.cache;
    const auto& destination = where.destination;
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
                                                                *cache, &error, limits);
                QM_LOG() << QStringLiteral("=====7z解压====%1   %2   %3")
                                .arg(QString::number(ready ? 1 : 0), *raw, *cache);
            } else {
                ready = platform::ArchiveReader::extractFirstZipEntry(*raw, *cache, nullptr, &error, limits);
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
        // The text is shown in an alert: a run of thousands of failures
        // names the first few and counts the rest.
        QStringList lines;
        lines.reserve(errorItems->size());
        for (const auto& item : *errorItems)
            lines.append(QStringLiteral("%1 %2 ").arg(item->relativePath(), item->errorTip().value_or(QString())));
        const QString text = FileUpdater::kErrorsDomainHead + platform::listedNames(lines) + QLatin1Char('\n');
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
    // Freeing tens of thousands of items at once holds the main thread for
    // tens of milliseconds: when no thread of the run holds it any more, it
    // is freed in slices of a few milliseconds between other events. (Not on
    // another thread: its frees would contend with the main thread's
    // allocations for the same heap.)
    if (d.use_count() == 1 && d->files.size() >= kFreeInSlicesFrom && platform::isMainThread())
        freeInSlices(std::move(d));
}

void FileUpdater::freeInSlices(std::shared_ptr<engine::detail::FileUpdaterRun> run)
{
    QElapsedTimer clock;
    clock.start();
    auto& files = run->files;
    auto& failed = run->errorItems;
    auto& paths = run->paths;
    while (!files.isEmpty() || (failed && !failed->isEmpty()) || !paths.empty()) {
        for (int i = 0; i < 256 && !files.isEmpty(); ++i)
            files.removeLast();
        for (int i = 0; i < 256 && failed && !failed->isEmpty(); ++i)
            failed->removeLast();
        for (int i = 0; i < 256 && !paths.empty(); ++i)
            paths.pop_back();
        if (clock.nsecsElapsed() >= kFreeSliceNs) {
            Flintwell::performBlockOnMainThreadLater([run = std::move(run)]() mutable { freeInSlices(std::move(run)); });
            return;
        }
    }
    // The rest (the duplicate check's tables) goes with the run, at once.
}

bool FileUpdater::addItemWithUrl(const QUrl& url, const QString& rawSavePath, const QString& relativePath,
                                 const QString& compress, const std::optional<QString>& md5, quint64 crc32)
{
    if (d->started)
        return false;
    return addItem(std::make_shared<FileItemInfo>(url, rawSavePath, relativePath, compress, md5, crc32));
}

bool FileUpdater::addItemWithStandardPath(const std::shared_ptr<const engine::FileAddress>& address,
                                          const QString& rawSavePath, const QString& standardRelativePath,
                                          const QString& compress, const std::optional<QString>& md5, quint64 crc32)
{
    if (d->started)
        return false;
    Q_ASSERT(path::containedRelativePath(standardRelativePath) == standardRelativePath);
    return addItem(std::make_shared<FileItemInfo>(address, rawSavePath, standardRelativePath, compress, md5, crc32));
}

bool FileUpdater::addItem(FileItemInfoPtr item)
{
    if (!d->taken.take(*item, d->files)) {
        QM_LOG() << QStringLiteral("duplicate update item %1").arg(item->relativePath());
        return false;
    }
    d->files.append(std::move(item));
    return true;
}

void FileUpdater::reserve(qsizetype count)
{
    if (d->started || count <= d->files.size())
        return;
    d->files.reserve(count);
    d->taken.reserve(count);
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
        Flintwell::performBlockOnMainThreadLater([run] { run->checkCompletion(); });
        return;
    }
    d->paths.resize(size_t(d->files.size()));
    d->makeQueue(AppDelegate::maxConcurrentDownloadCount());
    auto run = d;
    Flintwell::performBlockInBackground([run] { run->queueDownloads(); });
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

engine::ByteBudget& FileUpdater::unpackBudget()
{
    return unpackSteps().budget;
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
