/*
 * Makes a temporary folder and deletes or lists trees with POSIX calls, handling entry names as
 * raw bytes. Deletion recurses through open folder descriptors and carries the starting item's
 * device number down, so that it stops at mounts. Listing recurses over paths and turns names into
 * text only for output. The destructor and an explicit removal share one path, which does nothing
 * once the folder is gone.
 */
#include "support/TemporaryDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The entry names of an open folder; takes over `fd`.
bool entryNames(int fd, std::vector<QByteArray>* names)
{
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (const struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->emplace_back(e->d_name);
    }
    ::closedir(d);
    return true;
}

// Removes `name` inside the folder `parent` (an open descriptor, or
// AT_FDCWD for a path); folders only on the device `device`.
bool removeAt(int parent, const char* name, dev_t device)
{
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A link to a folder ends here as well, because the stat did not follow it: the link goes, its
    // target stays.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (st.st_dev != device)
        return false;
    // A test may have closed the folder to its owner; root is not stopped by
    // modes, anyone else is.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, 0);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<QByteArray> names;
    // entryNames closes the descriptor it gets, so it works on a duplicate while fd stays open for
    // the recursion. All names are collected before the first deletion, as changing a folder
    // during readdir makes its results unreliable.
    const int listing = ::dup(fd);
    bool ok = listing >= 0 && entryNames(listing, &names);
    // The call stands left of && so that one failure does not keep the remaining entries from
    // being tried.
    for (const QByteArray& entry : names)
        ok = removeAt(fd, entry.constData(), device) && ok;
    ::close(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// Escapes each byte outside printable ASCII, valid UTF-8 included: the two bytes of "ü" become
// \xc3\xbc, a newline \x0a.
QString shownName(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

void listBelow(const QByteArray& folder, const QByteArray& relative, QStringList* out, int limit)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<QByteArray> names;
    if (fd < 0 || !entryNames(fd, &names))
        return;
    for (const QByteArray& name : names) {
        // The list is shared by the whole recursion, so the limit counts entries of the entire
        // tree.
        if (out->size() >= limit)
            return;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        out->append(shownName(rel));
        struct stat st {};
        const QByteArray full = folder + '/' + name;
        if (::lstat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            listBelow(full, rel, out, limit);
    }
}

} // namespace

bool removeTree(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return removeAt(AT_FDCWD, path.constData(), st.st_dev);
}

QStringList treeListing(const QByteArray& folder, int limit)
{
    QStringList out;
    listBelow(folder, QByteArray(), &out, limit);
    return out;
}

TemporaryDir::TemporaryDir()
{
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("qm_test");
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + program + QStringLiteral("-XXXXXX"));
    // mkdtemp writes the chosen name into the pattern's own buffer; if it fails, m_path stays
    // empty.
    if (::mkdtemp(pattern.data()))
        m_path = QFile::decodeName(pattern);
}

TemporaryDir::~TemporaryDir()
{
    remove();
}

bool TemporaryDir::remove()
{
    if (m_path.isEmpty())
        return true;
    // The path is kept on failure, so a later call or the destructor tries again.
    if (!removeTree(QFile::encodeName(m_path)))
        return false;
    m_path.clear();
    return true;
}

} // namespace testsupport
