#include "engine/FileInfoCollecter.h"

#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "utility/FWFileManager.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

namespace path = platform::path;

namespace {
// Readers of one scan: enough to outrun a single checksum pass, few enough
// to leave the machine to the user.
constexpr int kMaxReaders = 4;
} // namespace

const QString FileInfoCollecter::kFolderNotFoundDomain = QStringLiteral("无法找到指定的文件夹");

std::shared_ptr<FileInfoCollecter> FileInfoCollecter::initWithDirectory(const QString& dirPath)
{
    return std::shared_ptr<FileInfoCollecter>(new FileInfoCollecter(dirPath));
}

FileInfoCollecter::FileInfoCollecter(QString dirPath) : m_dirPath(std::move(dirPath)) {}

unsigned int FileInfoCollecter::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_subItems ? static_cast<unsigned int>(m_subItems->size()) : 0u;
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
    platform::runInBackground([self] { self->scan(); });
    return true;
}

void FileInfoCollecter::reportFailure(const platform::FWError& error)
{
    auto self = shared_from_this();
    platform::performOnMainThread([self, error] {
        if (const FailedBlock block = self->m_failedBlock)
            block(*self, error);
    });
}

void FileInfoCollecter::scan()
{
    const QStringList listed = FWFileManager::listItemsInDirectoryAtPath(m_dirPath, true);
    // The listing gives full paths made with the same join as below; its
    // prefix is whatever the join puts before a name.
    const QString prefix = path::appendingPathComponent(m_dirPath, QStringLiteral("x")).chopped(1);
    QStringList relative;
    relative.reserve(listed.size());
    for (const QString& full : listed)
        relative.append(full.startsWith(prefix) ? full.mid(prefix.size()) : full);
    {
        std::lock_guard lock(m_mutex);
        m_subItems = relative;
        m_results = FileAttributesMap();
        m_results->reserve(relative.size());
    }

    auto self = shared_from_this();
    const qsizetype count = relative.size();
    // Reading and hashing is spread over a few readers (one checksum pass
    // alone is slower than the disk cache can deliver); this thread hands
    // the records over in index order, so the reports keep their order.
    std::vector<std::shared_ptr<FileAttributes>> made(static_cast<size_t>(count));
    std::mutex madeMutex;
    std::condition_variable madeChanged;
    std::atomic<qsizetype> nextToRead{0};
    std::atomic<bool> stop{false};
    auto reader = [&] {
        for (;;) {
            const qsizetype i = nextToRead.fetch_add(1);
            if (i >= count || stop)
                return;
            auto record = std::make_shared<FileAttributes>(path::appendingPathComponent(m_dirPath, relative.at(i)));
            std::lock_guard lock(madeMutex);
            made[static_cast<size_t>(i)] = std::move(record);
            madeChanged.notify_one();
        }
    };
    const int readerCount = count < 2 ? 0 : qBound(1, QThread::idealThreadCount(), kMaxReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r) {
        try {
            readers.emplace_back(reader);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer readers
        }
    }
    if (readers.empty())
        reader();

    bool finished = true;
    for (qsizetype i = 0; i < count; ++i) {
        // Nothing can be reported once the application is going away.
        if (platform::shutdownBegun()) {
            finished = false;
            break;
        }
        std::shared_ptr<FileAttributes> record;
        {
            std::unique_lock lock(madeMutex);
            madeChanged.wait(lock, [&] { return made[static_cast<size_t>(i)] != nullptr; });
            record = std::move(made[static_cast<size_t>(i)]);
        }
        {
            std::lock_guard lock(m_mutex);
            m_results->insert(relative.at(i), record);
        }
        const auto index = static_cast<unsigned int>(i);
        platform::performOnMainThread([self, record, index] {
            if (const CollectBlock block = self->m_collectBlock)
                block(*self, record, index);
        });
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    if (!finished)
        return;
    platform::performOnMainThread([self] {
        if (const CompleteBlock block = self->m_completeBlock)
            block(*self);
    });
}
