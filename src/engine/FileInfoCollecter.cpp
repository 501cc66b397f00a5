#include "engine/FileInfoCollecter.h"

#include "engine/TemporaryFiles.h"
#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "utility/FlintwellObject.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace path = platform::path;
using ListedType = FileAttributes::ListedType;

namespace {

// Readers of one scan: every core but one, which is left to the main thread
// (it takes the reports) and the rest of the machine.
int maxReaders()
{
    return qMax(1, QThread::idealThreadCount() - 1);
}
// Another reader is started for every so many entries listed, so that a
// small folder is not read by a crowd.
constexpr qsizetype kEntriesPerReader = 16;
// Records go to the main thread in batches: whatever is ready, in index
// order, at most every few milliseconds (sooner once this many are ready).
constexpr qsizetype kBatchRecords = 1024;
constexpr auto kBatchInterval = std::chrono::milliseconds(4);
// The main thread delivers reports for at most this long at a time before it
// lets other events in, whatever the callbacks cost.
constexpr qint64 kDeliveryBudgetNs = 4'000'000;

// A reader gives way to the main thread when the machine is busy: the
// window must stay responsive while every other core reads.
void yieldToInteractiveThreads()
{
#if defined(__linux__)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
#endif
}

struct ListedEntry {
    QString relative;
    QByteArray native;  // full path, the file system's encoding
    ListedType type = ListedType::Unknown;
};

ListedType typeOfDirent(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return ListedType::Directory;
    case DT_REG:
        return ListedType::Regular;
    case DT_LNK:
        return ListedType::SymbolicLink;
    case DT_UNKNOWN:
        return ListedType::Unknown;
    default:
        return ListedType::Other;
    }
}

struct Child {
    QByteArray name;
    ListedType type;
};

// The direct entries of a folder ("." and ".." left out) in the file
// system's order; the folder is closed again before any of them is looked
// at, so the depth of a tree never costs open descriptors.
std::vector<Child> readChildren(const QByteArray& folder)
{
    std::vector<Child> children;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return children;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        children.push_back({QByteArray(e->d_name), typeOfDirent(e->d_type)});
    }
    ::closedir(dir);
    return children;
}

// Every entry below `root`, a folder before its contents, siblings in the
// file system's order, links listed but not entered. Our own temporary files
// and folders are left out: they are no add-ons.
template <class OnEntry>
void listTree(const QByteArray& root, OnEntry&& onEntry)
{
    struct Level {
        QByteArray native;
        QString relative;
        std::vector<Child> children;
        size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({root, QString(), readChildren(root)});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        Child child = std::move(top.children[top.next++]);
        QByteArray native = top.native + '/' + child.name;
        if (child.type == ListedType::Unknown) {
            struct stat st {};
            if (::lstat(native.constData(), &st) == 0)
                child.type = FileAttributes::typeOfMode(st.st_mode);
        }
        // Our own temporary files and folders are no add-on entries.
        if ((child.type == ListedType::Regular
             && engine::isOwnTemporaryName(QByteArrayView(child.name), engine::TemporaryKind::File))
            || (child.type == ListedType::Directory
                && engine::isOwnTemporaryName(QByteArrayView(child.name), engine::TemporaryKind::Folder)))
            continue;
        const QString name = QFile::decodeName(child.name);
        QString relative = top.relative.isEmpty() ? name : top.relative + QLatin1Char('/') + name;
        const bool folder = child.type == ListedType::Directory;
        if (folder) {
            std::vector<Child> grandChildren = readChildren(native);
            onEntry(ListedEntry{relative, native, child.type});
            stack.push_back({std::move(native), std::move(relative), std::move(grandChildren)});
        } else {
            onEntry(ListedEntry{std::move(relative), std::move(native), child.type});
        }
    }
}

} // namespace

// Reports on their way to the main thread, in index order.
struct FileInfoCollecter::Delivery {
    std::mutex mutex;
    std::deque<Report> pending;
    bool posted = false;  // a delivery is queued to the main thread
};

const QString FileInfoCollecter::kFolderNotFoundDomain = QStringLiteral("无法找到指定的文件夹");

std::shared_ptr<FileInfoCollecter> FileInfoCollecter::initWithDirectory(const QString& dirPath)
{
    return std::shared_ptr<FileInfoCollecter>(new FileInfoCollecter(dirPath));
}

FileInfoCollecter::FileInfoCollecter(QString dirPath) : m_dirPath(std::move(dirPath)) {}

int FileInfoCollecter::readerCount()
{
    return maxReaders();
}

unsigned int FileInfoCollecter::itemCount() const
{
    // Asked in every per-entry report: no lock (the scan thread may be
    // filling the result under it).
    return m_itemCount.load(std::memory_order_acquire);
}

std::optional<QStringList> FileInfoCollecter::subItems() const
{
    std::lock_guard lock(m_mutex);
    return m_subItems;
}

std::optional<FileAttributesMap> FileInfoCollecter::collections() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

bool FileInfoCollecter::start()
{
    // A link to a folder is the folder (the user may keep AddOns elsewhere).
    if (m_dirPath.isEmpty() || !QFileInfo(m_dirPath).isDir()) {
        reportFailure(platform::FWError(kFolderNotFoundDomain, kFolderNotFoundCode,
                                        {{QStringLiteral("path"), m_dirPath}}));
        return false;
    }
    auto self = shared_from_this();
    Flintwell::performBlockInBackground([self] { self->scan(); });
    return true;
}

void FileInfoCollecter::reportFailure(const platform::FWError& error)
{
    auto self = shared_from_this();
    Flintwell::performBlockOnMainThread([self, error] {
        if (const FailedBlock block = self->m_failedBlock)
            block(*self, error);
    });
}

void FileInfoCollecter::handOver(const std::shared_ptr<Delivery>& delivery, std::vector<Report>&& reports)
{
    bool post = false;
    {
        std::lock_guard lock(delivery->mutex);
        for (auto& report : reports)
            delivery->pending.push_back(std::move(report));
        post = !delivery->posted;
        delivery->posted = true;
    }
    reports.clear();
    if (post) {
        auto self = shared_from_this();
        Flintwell::performBlockOnMainThread([self, delivery] { self->deliver(delivery); });
    }
}

void FileInfoCollecter::deliver(const std::shared_ptr<Delivery>& delivery)
{
    QElapsedTimer clock;
    clock.start();
    // One copy of the callback for the whole delivery (a copy per entry is
    // an allocation each); taken again when a callback has set a new one.
    CollectBlock collect = m_collectBlock;
    quint64 collectVersion = m_collectBlockVersion;
    for (;;) {
        Report report;
        {
            std::lock_guard lock(delivery->mutex);
            if (delivery->pending.empty()) {
                delivery->posted = false;
                return;
            }
            report = std::move(delivery->pending.front());
            delivery->pending.pop_front();
        }
        if (report.end) {
            if (const CompleteBlock block = m_completeBlock)
                block(*this);
            continue;
        }
        if (collectVersion != m_collectBlockVersion) {
            collect = m_collectBlock;
            collectVersion = m_collectBlockVersion;
        }
        if (collect)
            collect(*this, report.record, report.index);
        if (clock.nsecsElapsed() >= kDeliveryBudgetNs) {
            {
                std::lock_guard lock(delivery->mutex);
                if (delivery->pending.empty()) {
                    delivery->posted = false;
                    return;
                }
            }
            // The rest after whatever else is waiting on the main thread.
            auto self = shared_from_this();
            Flintwell::performBlockOnMainThreadLater([self, delivery] { self->deliver(delivery); });
            return;
        }
    }
}

void FileInfoCollecter::scan()
{
    // The listing gives paths made with the same join as appendingPathComponent;
    // its prefix is whatever the join puts before a name.
    const QString prefix = path::appendingPathComponent(m_dirPath, QStringLiteral("x")).chopped(1);
    QByteArray nativeRoot = QFile::encodeName(prefix);
    if (nativeRoot.size() > 1 && nativeRoot.endsWith('/'))
        nativeRoot.chop(1);

    // Listing, reading and reporting overlap: readers start on the first
    // entries while the listing goes on, and this thread hands the records
    // over in index order once the listing (and with it the entry count)
    // is complete.
    struct Shared {
        std::mutex mutex;
        std::condition_variable listed;  // readers: more entries, or the end
        std::condition_variable made;    // this thread: the awaited record
        std::vector<ListedEntry> entries;
        std::vector<std::shared_ptr<FileAttributes>> records;
        qsizetype nextToRead = 0;
        qsizetype awaited = -1;
        int idleReaders = 0;
        bool listingDone = false;
        bool stop = false;
    } shared;

    auto reader = [&shared, &prefix] {
        yieldToInteractiveThreads();
        for (;;) {
            qsizetype index = 0;
            ListedEntry entry;
            {
                std::unique_lock lock(shared.mutex);
                ++shared.idleReaders;
                shared.listed.wait(lock, [&] {
                    return shared.stop || shared.listingDone || shared.nextToRead < qsizetype(shared.entries.size());
                });
                --shared.idleReaders;
                if (shared.stop || shared.nextToRead >= qsizetype(shared.entries.size()))
                    return;
                index = shared.nextToRead++;
                ListedEntry& listed = shared.entries[size_t(index)];
                entry.relative = listed.relative;
                entry.native = std::move(listed.native);
                entry.type = listed.type;
            }
            auto record = std::make_shared<FileAttributes>(
                FileAttributes::ofListedEntry(prefix + entry.relative, entry.native, entry.type));
            std::lock_guard lock(shared.mutex);
            shared.records[size_t(index)] = std::move(record);
            if (index == shared.awaited)
                shared.made.notify_one();
        }
    };

    std::vector<std::thread> readers;
    const size_t readerLimit = size_t(maxReaders());
    listTree(nativeRoot, [&](ListedEntry&& entry) {
        qsizetype listed = 0;
        {
            std::lock_guard lock(shared.mutex);
            shared.entries.push_back(std::move(entry));
            shared.records.emplace_back();
            listed = qsizetype(shared.entries.size());
            if (shared.idleReaders > 0)
                shared.listed.notify_one();
        }
        if (readers.size() < readerLimit && listed > qsizetype(readers.size()) * kEntriesPerReader) {
            try {
                readers.emplace_back(reader);
            } catch (const std::system_error&) {
                // No more threads to be had: fewer readers.
            }
        }
    });

    QStringList relative;
    qsizetype count = 0;
    {
        std::lock_guard lock(shared.mutex);
        shared.listingDone = true;
        shared.listed.notify_all();
        count = qsizetype(shared.entries.size());
        relative.reserve(count);
        for (const ListedEntry& entry : shared.entries)
            relative.append(entry.relative);
    }
    {
        std::lock_guard lock(m_mutex);
        m_subItems = relative;
        m_results = FileAttributesMap();
        m_results->reserve(count);
        m_itemCount.store(static_cast<unsigned int>(count), std::memory_order_release);
    }
    if (readers.empty() && count > 0)
        reader();  // not a single thread could be started: read here

    auto delivery = std::make_shared<Delivery>();
    std::vector<Report> batch;
    bool finished = true;
    for (qsizetype next = 0; next < count;) {
        // Nothing can be reported once the application is going away.
        if (platform::shutdownBegun()) {
            finished = false;
            break;
        }
        {
            std::unique_lock lock(shared.mutex);
            shared.awaited = next;
            shared.made.wait(lock, [&] { return shared.records[size_t(next)] != nullptr; });
            for (; next < count && shared.records[size_t(next)]; ++next)
                batch.push_back({static_cast<unsigned int>(next), std::move(shared.records[size_t(next)]), false});
        }
        {
            std::lock_guard lock(m_mutex);
            for (const auto& report : batch)
                m_results->insert(relative.at(report.index), report.record);
        }
        const bool full = qsizetype(batch.size()) >= kBatchRecords;
        handOver(delivery, std::move(batch));
        // Let the next batch gather rather than waking up for every record.
        if (!full && next < count)
            std::this_thread::sleep_for(kBatchInterval);
    }
    {
        std::lock_guard lock(shared.mutex);
        shared.stop = true;
        shared.listed.notify_all();
    }
    for (std::thread& t : readers)
        t.join();
    if (!finished)
        return;
    batch.push_back({0, nullptr, true});
    handOver(delivery, std::move(batch));
}
