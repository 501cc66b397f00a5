/*
 * Tells by name alone whether a file has one of two temporary-file shapes, and deletes old regular
 * files with such names directly inside one folder. The sweep tests the name first, so a foreign
 * name is skipped without a look at the file; type and age come next. An entry that cannot be
 * examined or removed is passed over, and the sweep goes on.
 */
#include "engine/TemporaryFiles.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isOwnTemporaryFileName(QByteArrayView name)
{
    // The size test stands first because front() must not be called on an empty view.
    if (name.size() < 2 || name.front() != '.')
        return false;
    // ".qmtmp-" and the six characters QTemporaryFile puts for "XXXXXX".
    constexpr QByteArrayView kAtomic(".qmtmp-");
    if (name.startsWith(kAtomic)) {
        const QByteArrayView rest = name.sliced(kAtomic.size());
        return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), isAsciiAlnum);
    }
    // "." + the destination's name + "." + 12 hex digits + ".part".
    constexpr QByteArrayView kPart(".part");
    constexpr qsizetype kIdLength = 12;
    // The shortest name let through has 20 bytes: dot, one name byte, dot, 12 digits and the 5 of
    // ".part". This also keeps the offsets below from going negative.
    if (!name.endsWith(kPart) || name.size() < 1 + 1 + 1 + kIdLength + kPart.size())
        return false;
    const QByteArrayView id = name.sliced(name.size() - kPart.size() - kIdLength, kIdLength);
    return name.at(name.size() - kPart.size() - kIdLength - 1) == '.'
           && std::all_of(id.begin(), id.end(), isLowerHex);
}

bool isOwnTemporaryFileName(const QString& name)
{
    // The dot test spares ordinary names the conversion to bytes.
    return name.startsWith(QLatin1Char('.')) && isOwnTemporaryFileName(QByteArrayView(QFile::encodeName(name)));
}

int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds maxAge, const QDateTime& now)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = native.isEmpty() ? nullptr : ::opendir(native.constData());
    if (!dir)
        return 0;
    const qint64 limit = now.toSecsSinceEpoch() - qint64(maxAge.count());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOwnTemporaryFileName(QByteArrayView(entry->d_name, qsizetype(std::strlen(entry->d_name)))))
            continue;
        struct stat st {};
        // Looked at relative to the open folder, never through a link.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // With now at 1000 s and maxAge 600 s the limit is 400: a file stamped 399 goes, one
        // stamped 400 stays.
        if (qint64(st.st_mtime) >= limit)
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace engine
