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
#include <fcntl.h>
#include <list>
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

// The folders of one scan. Each is opened relative to its parent's
// descriptor and never through a link (O_NOFOLLOW), so a folder that becomes
// a link while the scan runs is not entered: nothing behind it is listed or
// read. Descriptors are kept for the folders used last only, whatever the
// tree's depth and breadth; a folder whose descriptor was closed is opened
// again from its nearest open ancestor, name by name, by the same rule.
class FolderTree {
public:
    struct Folder {
        Folder* parent = nullptr;
        QByteArray name;  // below the parent, the file system's encoding
        // Guarded by the tree's mutex. Open and not in use: in `m_idle`.
        int fd = -1;
        int uses = 0;
        bool gone = false;
        std::list<Folder*>::iterator idle;
    };
    enum class Open { Ok, Gone, Failed };

    // The root's descriptor is the tree's until the end.
    explicit FolderTree(int rootFd)
    {
        m_root.fd = rootFd;
        m_root.uses = 1;
    }
    ~FolderTree()
    {
        for (Folder& folder : m_folders)
            if (folder.fd >= 0)
                ::close(folder.fd);
        ::close(m_root.fd);
    }
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    Folder* root() { return &m_root; }
    // A folder listed in `parent`, kept until the scan ends (the listing's
    // thread alone adds them).
    Folder* add(Folder* parent, QByteArray name)
    {
        std::lock_guard lock(m_mutex);
        Folder& folder = m_folders.emplace_back();
        folder.parent = parent;
        folder.name = std::move(name);
        return &folder;
    }

    // The folder's descriptor, open until release(); -1 when it cannot be
    // opened: `Gone` when it (or a folder above it) is no longer there as a
    // folder, `Failed` for any other reason.
    int acquire(Folder* folder, Open* why)
    {
        std::unique_lock lock(m_mutex);
        *why = Open::Ok;
        if (folder->fd >= 0) {
            use(folder);
            return folder->fd;
        }
        std::vector<Folder*> path;  // the folders to open, deepest first
        Folder* above = folder;
        for (; above->fd < 0; above = above->parent) {
            if (above->gone) {
                folder->gone = true;
                *why = Open::Gone;
                return -1;
            }
            path.push_back(above);
        }
        use(above);
        const int base = above->fd;  // stays open while in use
        lock.unlock();
        int fd = base;
        int error = 0;
        Folder* failed = nullptr;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            int next = -1;
            do {
                next = ::openat(fd, (*it)->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } while (next < 0 && errno == EINTR);
            error = errno;
            if (fd != base)
                ::close(fd);
            fd = next;
            if (fd < 0) {
                failed = *it;
                break;
            }
        }
        lock.lock();
        releaseLocked(above);
        if (fd < 0) {
            // A link (ELOOP; EMLINK on some systems), a file, or nothing.
            const bool gone = error == ENOENT || error == ENOTDIR || error == ELOOP || error == EMLINK;
            if (gone) {
                failed->gone = true;
                folder->gone = true;
            }
            *why = gone ? Open::Gone : Open::Failed;
            return -1;
        }
        if (folder->fd >= 0) {
            ::close(fd);  // opened by another thread meanwhile
            use(folder);
        } else {
            folder->fd = fd;
            folder->uses = 1;
            ++m_open;
        }
        closeIdle();
        return folder->fd;
    }

    void release(Folder* folder)
    {
        std::lock_guard lock(m_mutex);
        releaseLocked(folder);
    }

private:
    // At most this many folders are kept open by one scan (beyond the
    // root, and beyond those in use, at most one per thread).
    static constexpr int kOpenFolders = 32;

    void use(Folder* folder)
    {
        if (folder->uses++ == 0)
            m_idle.erase(folder->idle);
    }
    void releaseLocked(Folder* folder)
    {
        if (--folder->uses == 0) {
            m_idle.push_back(folder);
            folder->idle = std::prev(m_idle.end());
            closeIdle();
        }
    }
    void closeIdle()
    {
        while (m_open > kOpenFolders && !m_idle.empty()) {
            Folder* folder = m_idle.front();
            m_idle.pop_front();
            ::close(folder->fd);
            folder->fd = -1;
            --m_open;
        }
    }

    std::mutex m_mutex;
    Folder m_root;
    std::deque<Folder> m_folders;  // never moves its elements
    std::list<Folder*> m_idle;     // least recently used first
    int m_open = 0;
};

struct ListedEntry {
    QString relative;
    FolderTree::Folder* folder = nullptr;  // the folder listing it
    QByteArray name;                       // the file system's encoding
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
// system's order, read through a descriptor of its own, closed again before
// any of them is looked at. Nothing when it cannot be opened (`why`).
std::vector<Child> readChildren(FolderTree& tree, FolderTree::Folder* folder, FolderTree::Open* why)
{
    std::vector<Child> children;
    const int fd = tree.acquire(folder, why);
    if (fd < 0)
        return children;
    // The tree keeps its descriptor for the readers; the listing reads
    // through a copy (fdopendir takes what it is given).
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    tree.release(folder);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return children;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        children.push_back({QByteArray(e->d_name), typeOfDirent(e->d_type)});
    }
    ::closedir(dir);
    return children;
}

// Our own temporary files and folders are no add-on entries.
bool isOwnTemporaryEntry(const Child& child)
{
    return (child.type == ListedType::Regular
            && engine::isOwnTemporaryName(QByteArrayView(child.name), engine::TemporaryKind::File))
           || (child.type == ListedType::Directory
               && engine::isOwnTemporaryName(QByteArrayView(child.name), engine::TemporaryKind::Folder));
}

// Every entry below the tree's root, a folder before its contents, siblings
// in the file system's order, links listed but not entered. A listed folder
// that is gone (or has become a link) by the time it is opened is listed as
// Gone, with nothing below it. `beforeOpening` (tests) is told the relative
// path of each folder before it is opened.
template <class OnEntry>
void listTree(FolderTree& tree, const std::function<void(const QString&)>& beforeOpening, OnEntry&& onEntry)
{
    struct Level {
        FolderTree::Folder* folder;
        QString relative;
        std::vector<Child> children;
        size_t next = 0;
    };
    std::vector<Level> stack;
    FolderTree::Open why = FolderTree::Open::Ok;
    stack.push_back({tree.root(), QString(), readChildren(tree, tree.root(), &why)});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        Child child = std::move(top.children[top.next++]);
        if (child.type == ListedType::Unknown) {
            struct stat st {};
            const int fd = tree.acquire(top.folder, &why);
            if (fd >= 0) {
                if (::fstatat(fd, child.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    child.type = FileAttributes::typeOfMode(st.st_mode);
                tree.release(top.folder);
            }
        }
        if (isOwnTemporaryEntry(child))
            continue;
        const QString name = QFile::decodeName(child.name);
        QString relative = top.relative.isEmpty() ? name : top.relative + QLatin1Char('/') + name;
        if (child.type != ListedType::Directory) {
            onEntry(ListedEntry{std::move(relative), top.folder, std::move(child.name), child.type});
            continue;
        }
        FolderTree::Folder* folder = tree.add(top.folder, child.name);
        if (beforeOpening)
            beforeOpening(relative);
        std::vector<Child> grandChildren = readChildren(tree, folder, &why);
        const bool gone = why == FolderTree::Open::Gone;
        onEntry(ListedEntry{relative, top.folder, std::move(child.name), gone ? ListedType::Gone : child.type});
        if (!gone)
            stack.push_back({folder, std::move(relative), std::move(grandChildren)});
    }
}

// The folder a reader read its last file in, kept in use for the next ones
// (most come from the same folder), so that the tree is asked once a folder
// rather than once a file.
class HeldFolder {
public:
    explicit HeldFolder(FolderTree& tree) : m_tree(tree) {}
    ~HeldFolder() { let(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The folder's descriptor, or -1 (see FolderTree::acquire).
    int of(FolderTree::Folder* folder, FolderTree::Open* why)
    {
        *why = FolderTree::Open::Ok;
        if (folder == m_folder)
            return m_fd;
        let();
        m_fd = m_tree.acquire(folder, why);
        if (m_fd >= 0)
            m_folder = folder;
        return m_fd;
    }

private:
    void let()
    {
        if (m_folder)
            m_tree.release(m_folder);
        m_folder = nullptr;
        m_fd = -1;
    }

    FolderTree& m_tree;
    FolderTree::Folder* m_folder = nullptr;
    int m_fd = -1;
};

// The record of a listed entry; a file is opened relative to its folder.
FileAttributes recordOf(HeldFolder& held, const QString& path, const ListedEntry& entry)
{
    ListedType type = entry.type;
    int fd = AT_FDCWD;  // not used for the types that open nothing
    if (type != ListedType::Directory && type != ListedType::Other && type != ListedType::Gone) {
        FolderTree::Open why = FolderTree::Open::Ok;
        fd = held.of(entry.folder, &why);
        // Its folder went away: so did the file. Otherwise it is there, unread.
        if (fd < 0)
            type = why == FolderTree::Open::Gone ? ListedType::Gone : ListedType::Other;
    }
    return FileAttributes::ofListedEntryAt(path, fd < 0 ? AT_FDCWD : fd, entry.name.constData(), type);
}

} // namespace

// Reports on their way to the main thread, in index order.
struct FileInfoCollecter::Delivery {
    std::mutex mutex;
    std::deque<Report> pending;
    bool posted = false;  // a delivery is queued to the main thread
};

namespace {

std::mutex& gatesMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::function<void(const QString&)>& folderGate()
{
    static std::function<void(const QString&)> gate;
    return gate;
}
std::function<void()>& readGate()
{
    static std::function<void()> gate;
    return gate;
}

} // namespace

void FileInfoCollecter::setFolderGateForTesting(std::function<void(const QString& relative)> gate)
{
    std::lock_guard lock(gatesMutex());
    folderGate() = std::move(gate);
}

void FileInfoCollecter::setReadGateForTesting(std::function<void()> gate)
{
    std::lock_guard lock(gatesMutex());
    readGate() = std::move(gate);
}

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

platform::FWError FileInfoCollecter::folderNotFoundError() const
{
    return platform::FWError(kFolderNotFoundDomain, kFolderNotFoundCode, {{QStringLiteral("path"), m_dirPath}});
}

bool FileInfoCollecter::start()
{
    // A link to a folder is the folder (the user may keep AddOns elsewhere).
    if (m_dirPath.isEmpty() || !QFileInfo(m_dirPath).isDir()) {
        reportFailure(folderNotFoundError());
        return false;
    }
    {
        std::lock_guard lock(gatesMutex());
        m_folderGate = folderGate();
        m_readGate = readGate();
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

    // The root itself may be a link (the user may keep AddOns elsewhere);
    // below it, nothing is followed.
    if (m_folderGate)
        m_folderGate(QString());
    int rootFd = -1;
    do {
        rootFd = ::open(nativeRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (rootFd < 0 && errno == EINTR);
    if (rootFd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
        // Gone since start() looked: as missing as it would have been then.
        reportFailure(folderNotFoundError());
        return;
    }
    // A root that cannot be read lists nothing.
    std::optional<FolderTree> tree;
    if (rootFd >= 0)
        tree.emplace(rootFd);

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

    auto reader = [&shared, &prefix, &tree] {
        yieldToInteractiveThreads();
        HeldFolder held(*tree);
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
                entry.folder = listed.folder;
                entry.name = std::move(listed.name);
                entry.type = listed.type;
            }
            auto record = std::make_shared<FileAttributes>(recordOf(held, prefix + entry.relative, entry));
            std::lock_guard lock(shared.mutex);
            shared.records[size_t(index)] = std::move(record);
            if (index == shared.awaited)
                shared.made.notify_one();
        }
    };

    std::vector<std::thread> readers;
    // With a read gate (tests) nothing is read before the listing is done.
    const size_t readerLimit = m_readGate ? 0 : size_t(maxReaders());
    auto onEntry = [&](ListedEntry&& entry) {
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
    };
    if (tree)
        listTree(*tree, m_folderGate, onEntry);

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
    if (m_readGate)
        m_readGate();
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
