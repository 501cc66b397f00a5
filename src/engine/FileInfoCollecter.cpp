#include "engine/FileInfoCollecter.h"

#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "utility/FWFileManager.h"

#include <QFileInfo>

namespace path = platform::path;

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
    for (qsizetype i = 0; i < relative.size(); ++i) {
        // Nothing can be reported once the application is going away.
        if (platform::shutdownBegun())
            return;
        const QString& name = relative.at(i);
        auto record = std::make_shared<FileAttributes>(path::appendingPathComponent(m_dirPath, name));
        {
            std::lock_guard lock(m_mutex);
            m_results->insert(name, record);
        }
        const auto index = static_cast<unsigned int>(i);
        platform::performOnMainThread([self, record, index] {
            if (const CollectBlock block = self->m_collectBlock)
                block(*self, record, index);
        });
    }
    platform::performOnMainThread([self] {
        if (const CompleteBlock block = self->m_completeBlock)
            block(*self);
    });
}
