/*
 * Creates, fills and renames the temporary file behind one atomic write. The calls go open(), then
 * write() as often as needed, then commit(); m_temp is non-null just while a temporary file is
 * pending. A failed write sets m_failed, which makes commit() refuse until the next open().
 * Failures in open() and commit() are reported through writeError(), with the target path and a
 * reason.
 */
#include "platform/AtomicOutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

FWError writeError(const QString& target, const QString& reason)
{
    return FWError(QStringLiteral("The file could not be written"), 1,
                   QVariantMap{{QStringLiteral("path"), target}, {QStringLiteral("reason"), reason}});
}

// A real folder (not a link to one) is never replaced by a file.
bool isRealFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

AtomicOutputFile::AtomicOutputFile(QString targetPath)
    : m_target(std::move(targetPath))
{
}

AtomicOutputFile::~AtomicOutputFile()
{
    discard();
}

bool AtomicOutputFile::open(bool makeParents, FWError* error)
{
    // Opening again drops a temporary file still pending from an earlier round.
    discard();
    m_failed = false;
    const QFileInfo info(m_target);
    const QString folder = info.absolutePath();
    // A path ending in a slash, such as "/a/b/", has no file name.
    if (info.fileName().isEmpty()) {
        setError(error, writeError(m_target, QStringLiteral("no file name")));
        return false;
    }
    if (makeParents && !QDir().mkpath(folder)) {
        setError(error, writeError(m_target, QStringLiteral("cannot make folder ") + folder));
        return false;
    }
    if (isRealFolder(m_target)) {
        setError(error, writeError(m_target, QStringLiteral("a folder is in the way")));
        return false;
    }
    // It must share the target's folder because rename(2) cannot cross file systems.
    m_temp = new QTemporaryFile(folder + QStringLiteral("/.qmtmp-XXXXXX"));
    m_temp->setAutoRemove(true);
    if (!m_temp->open()) {
        setError(error, writeError(m_target, m_temp->errorString()));
        discard();
        return false;
    }
    return true;
}

bool AtomicOutputFile::write(const char* data, qint64 size)
{
    // After one short write the content has a gap, so later writes are refused too.
    if (!m_temp || m_failed)
        return false;
    if (m_temp->write(data, size) != size)
        m_failed = true;
    return !m_failed;
}

bool AtomicOutputFile::commit(FWError* error)
{
    if (!m_temp || m_failed || !m_temp->flush()) {
        setError(error, writeError(m_target, m_temp ? m_temp->errorString() : QStringLiteral("not open")));
        discard();
        return false;
    }
    // Checked again, since a folder may have appeared there since open().
    if (isRealFolder(m_target)) {
        setError(error, writeError(m_target, QStringLiteral("a folder is in the way")));
        discard();
        return false;
    }
    // QTemporaryFile creates its file readable by the owner only, and the rename carries the mode
    // over to the target.
    m_temp->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
    const QString tempPath = m_temp->fileName();
    m_temp->close();
    // rename(2) replaces the target in one step; Qt's rename would refuse an
    // existing target.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(m_target).constData()) != 0) {
        setError(error, writeError(m_target, QString::fromLocal8Bit(std::strerror(errno))));
        discard();
        return false;
    }
    // The temporary name is gone after the rename, so the destructor must not try to remove it.
    m_temp->setAutoRemove(false);
    delete m_temp;
    m_temp = nullptr;
    return true;
}

void AtomicOutputFile::discard()
{
    delete m_temp; // auto-removes the temporary file
    m_temp = nullptr;
}

} // namespace platform
