/*
 * Puts a file into a folder and blocks its removal while the object lives, then lifts the block.
 * The constructor picks the means by user and records in m_mode what took effect; the destructor
 * reads m_mode to undo just that.
 */
#include "LocalTabFixture.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace localtest {

namespace {

#ifdef __linux__
bool setImmutable(const QString& file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
#endif

} // namespace

Unremovable::Unremovable(const QString& folder) : m_folder(folder), m_file(folder + QStringLiteral("/.held"))
{
    QFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write("held") != 4)
        return;
    file.close();
    // Removing a file needs write access to its folder, so mode 0555 stops an ordinary user; root
    // passes over mode bits, so there the file gets the immutable flag instead.
    if (::geteuid() != 0) {
        if (::chmod(QFile::encodeName(m_folder).constData(), 0555) == 0)
            m_mode = Mode::Permissions;
        return;
    }
#ifdef __linux__
    if (setImmutable(m_file, true))
        m_mode = Mode::Immutable;
#endif
}

Unremovable::~Unremovable()
{
    if (m_mode == Mode::Permissions)
        ::chmod(QFile::encodeName(m_folder).constData(), 0755);
#ifdef __linux__
    if (m_mode == Mode::Immutable)
        setImmutable(m_file, false);
#endif
}

} // namespace localtest
