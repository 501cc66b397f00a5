/*
 * Sets up file system situations that tests cannot get from plain temporary folders: a file that
 * cannot be deleted and a folder on another device. Both classes try the means available to the
 * current user in their constructor, record which one worked, and undo exactly that in their
 * destructor. When nothing works they stay inactive or leave the path empty instead of failing.
 */
#include "support/FileSystemFixtures.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#endif

namespace testsupport {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool setImmutable(const QString& file, bool on)
{
#if defined(__linux__)
    const int fd = ::open(native(file).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and the others
    // survive.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
#elif defined(__APPLE__)
    struct stat st {};
    if (::lstat(native(file).constData(), &st) != 0)
        return false;
    const unsigned int flags = on ? (st.st_flags | UF_IMMUTABLE) : (st.st_flags & ~UF_IMMUTABLE);
    return ::chflags(native(file).constData(), flags) == 0;
#else
    Q_UNUSED(file);
    Q_UNUSED(on);
    return false;
#endif
}

dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

Unremovable::Unremovable(const QString& folder) : m_folder(folder), m_file(folder + QStringLiteral("/.held"))
{
    QDir().mkpath(folder);
    QFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write("held") != 4)
        return;
    // Closing flushes the content before the folder or the file is locked.
    file.close();
    if (::geteuid() != 0) {
        if (::chmod(native(m_folder).constData(), 0555) == 0)
            m_mode = Mode::Permissions;
        return;
    }
    if (setImmutable(m_file, true))
        m_mode = Mode::Immutable;
}

// The lock must be lifted before the surrounding temporary folder is cleaned up, or that removal
// would fail as well.
Unremovable::~Unremovable()
{
    if (m_mode == Mode::Permissions)
        ::chmod(native(m_folder).constData(), 0755);
    if (m_mode == Mode::Immutable)
        setImmutable(m_file, false);
}

SecondFileSystem::SecondFileSystem()
{
    const dev_t here = deviceOf(QDir::tempPath());
#ifdef __linux__
    // If the mount fails even for root, control falls through to /dev/shm below.
    if (::geteuid() == 0 && m_mountPoint.isValid()
        && ::mount("tmpfs", native(m_mountPoint.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   "size=16m,mode=0700") == 0) {
        m_mounted = true;
        m_path = m_mountPoint.path();
        return;
    }
#endif
    const QString shm = QStringLiteral("/dev/shm");
    // dev_t(-1) stands for a failed stat. It is tested on its own because it would otherwise pass
    // as a device different from the temporary folder's.
    if (deviceOf(shm) == dev_t(-1) || deviceOf(shm) == here || ::access("/dev/shm", W_OK) != 0)
        return;
    m_shared.emplace(shm + QStringLiteral("/qm-test-XXXXXX"));
    if (m_shared->isValid())
        m_path = m_shared->path();
}

SecondFileSystem::~SecondFileSystem()
{
#ifdef __linux__
    // Runs before the members are destroyed, so m_mountPoint then removes a plain empty folder.
    // MNT_DETACH lets the unmount succeed while something in it is still open.
    if (m_mounted)
        ::umount2(native(m_mountPoint.path()).constData(), MNT_DETACH);
#endif
}

} // namespace testsupport
