/*
 * Recognises temporary items by the shape of their names and deletes the stale ones directly
 * inside one folder. The sweep lists the folder once: a name must match a form and the item must
 * be of a fitting type before its age counts. Stale files are unlinked during the listing, while
 * folders are collected and searched for recent changes afterwards. The replacement names are
 * built here and matched here too, so both sides must change together.
 */
#include "engine/TemporaryFiles.h"

#include "utility/FWFileManager.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of multi-byte
// characters never match.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// `prefix` and then the six characters Qt puts for "XXXXXX".
bool isFilledTemplate(QByteArrayView name, QByteArrayView prefix)
{
    if (!name.startsWith(prefix))
        return false;
    const QByteArrayView rest = name.sliced(prefix.size());
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), isAsciiAlnum);
}

// "." + a name + "." + `id` of `idLength` lowercase hex digits + `suffix`,
// where `marker` stands between the name's dot and the id.
bool isNamedWithId(QByteArrayView name, QByteArrayView marker, qsizetype idLength, QByteArrayView suffix)
{
    // The two single bytes are the leading dot and the dot before the marker. Asking for one byte
    // more keeps the inner name from being empty and the later index in range:
    // ".a.qm-new-0123abcd" has 18 bytes, with fixed at 17.
    const qsizetype fixed = 1 + 1 + marker.size() + idLength + suffix.size();
    if (name.size() < fixed + 1 || name.front() != '.' || !name.endsWith(suffix))
        return false;
    const QByteArrayView id = name.sliced(name.size() - suffix.size() - idLength, idLength);
    const QByteArrayView before = name.first(name.size() - suffix.size() - idLength);
    // With an empty marker endsWith is trivially true, and the dot tested is the byte right before
    // the id.
    return before.endsWith(marker) && before.at(before.size() - marker.size() - 1) == '.'
           && std::all_of(id.begin(), id.end(), isLowerHex);
}

bool isReplacementSide(QByteArrayView name)
{
    return isNamedWithId(name, "qm-new-", 8, {}) || isNamedWithId(name, "qm-old-", 8, {});
}

// Whether the item or anything in it (links not followed) was modified at or
// after `limit`. Stops at the first such entry.
bool modifiedSince(const QByteArray& item, qint64 limit)
{
    std::vector<QByteArray> folders;
    struct stat st {};
    if (::lstat(item.constData(), &st) != 0)
        return false;
    // A folder's own time changes when entries are added or removed directly in it, not when a
    // file inside is rewritten, hence the walk below.
    if (qint64(st.st_mtime) >= limit)
        return true;
    if (S_ISDIR(st.st_mode))
        folders.push_back(item);
    while (!folders.empty()) {
        const QByteArray folder = std::move(folders.back());
        folders.pop_back();
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        // Carries the result out of the loop so that the folder is closed before returning.
        bool fresh = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (qint64(st.st_mtime) >= limit) {
                fresh = true;
                break;
            }
            if (S_ISDIR(st.st_mode))
                folders.push_back(folder + '/' + entry->d_name);
        }
        ::closedir(dir);
        if (fresh)
            return true;
    }
    return false;
}

} // namespace

bool isOwnTemporaryName(QByteArrayView name, TemporaryKind kind)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    // Accepted for both kinds, since what gets replaced may be a file or a folder.
    if (isReplacementSide(name))
        return true;
    if (kind == TemporaryKind::Folder)
        return isFilledTemplate(name, QByteArrayView(kUnpackFolderTemplate.data(), kUnpackFolderTemplate.size() - 6));
    return isFilledTemplate(name, ".qmtmp-") || isNamedWithId(name, {}, 12, ".part");
}

bool isOwnTemporaryName(const QString& name, TemporaryKind kind)
{
    // The first test spares ordinary names the conversion to the file system's encoding.
    return name.startsWith(QLatin1Char('.')) && isOwnTemporaryName(QByteArrayView(QFile::encodeName(name)), kind);
}

QString replacementSideName(const QString& name, bool incoming, QStringView tag)
{
    // The three values are filled in together, so a "%2" inside the name stays as it is.
    return QStringLiteral(".%1.qm-%2-%3").arg(name, incoming ? QLatin1String("new") : QLatin1String("old"), tag);
}

int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds maxAge, const QDateTime& now)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = native.isEmpty() ? nullptr : ::opendir(native.constData());
    if (!dir)
        return 0;
    // An item modified exactly at the limit is kept, for files and folders alike.
    const qint64 limit = now.toSecsSinceEpoch() - qint64(maxAge.count());
    // Folders are removed once the listing is closed.
    std::vector<QByteArray> staleFolders;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        const bool file = isOwnTemporaryName(name, TemporaryKind::File);
        const bool folderName = isOwnTemporaryName(name, TemporaryKind::Folder);
        if (!file && !folderName)
            continue;
        struct stat st {};
        // Looked at relative to the open folder, never through a link.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A replacement name sets both flags, so the item's actual type picks the branch.
        if (file && S_ISREG(st.st_mode)) {
            if (qint64(st.st_mtime) < limit && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
                ++removed;
        } else if (folderName && S_ISDIR(st.st_mode)) {
            staleFolders.push_back(native + '/' + entry->d_name);
        }
    }
    ::closedir(dir);
    for (const QByteArray& stale : staleFolders) {
        if (modifiedSince(stale, limit))
            continue;
        FWFileManager::removeItemAtPath(QFile::decodeName(stale));
        // Counts the folder by whether it is gone.
        if (!FWFileManager::existsItemOrLinkAtPath(QFile::decodeName(stale)))
            ++removed;
    }
    return removed;
}

} // namespace engine
