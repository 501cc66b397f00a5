/*
 * Wraps POSIX file calls and Qt file classes in static helpers for locating, inspecting, listing,
 * creating, copying, moving, removing, reading and writing items. An absent path in a question,
 * listing or read resolves to the documents folder through absolutePath, while creating a file,
 * transfers, removals and writes go through refuseMissingPath and stop instead. Failed system
 * calls are reported through an optional error slot, whereas misuse such as a trailing slash on a
 * file path or nil content throws FWFileManagerException. A move tries a rename first and falls
 * back to copyTree plus removeTree across file systems. Writes first make sure the file and its
 * folders exist, then replace the content through a save file. The only state kept between calls
 * is the set of cached standard folder paths.
 */
#include "utility/FWFileManager.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/BundleInfo.h"
#include "platform/PathString.h"
#include "utility/FlintwellData.h"
#include "utility/FlintwellPropertyList.h"
#include "utility/FlintwellString.h"

using platform::FWError;
namespace path = platform::path;

// The text is built from the members because the parameters have already been moved from at that
// point. Members initialise in declaration order, so m_name and m_reason have to stay declared
// ahead of m_what.
FWFileManagerException::FWFileManagerException(QString name, QString reason)
    : m_name(std::move(name)), m_reason(std::move(reason)),
      m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{
}

namespace {

// Eight bytes placed in front of an archived value. writeFileAtPath writes them and
// readFileAtPathAsCustomModel demands them, so changing the text makes existing archives
// unreadable. The terminating NUL is not stored, hence the "sizeof - 1" at both places.
const char kArchiveMagic[] = "QMARCHV1";

// The result is a temporary that lives until the end of the calling expression. Calling
// constData() on it inside a system call is fine; keeping that pointer beyond the statement is
// not.
QByteArray nativePath(const QString& p)
{
    return QFile::encodeName(p);
}

// Errors carry a readable text in the domain (the callers that show an error
// show its domain), the errno as code and the path.
void setPosixError(FWError* slot, const QString& what, const QString& p, int err)
{
    // Callers pass their own optional slot straight through, so null means that nobody wants the
    // details. The errno arrives by value, which keeps it intact while the text is put together.
    if (!slot)
        return;
    // The three-argument arg fills all markers in one pass, so a path that itself contains "%3" is
    // not expanded again. A typical result is: Could not open "/a/b": No such file or directory.
    const QString text = QStringLiteral("%1 \"%2\": %3").arg(what, p, QString::fromLocal8Bit(std::strerror(err)));
    *slot = FWError(text, err,
                    {{QString::fromLatin1(platform::kLocalizedDescriptionKey), text},
                     {QStringLiteral("NSFilePath"), p}});
}

bool lstatPath(const QString& p, struct stat* st)
{
    // Looks at a link itself, not at its target. An empty path gives false without a system call,
    // so errno is then left over from something earlier and a caller that reports it has to handle
    // that case.
    return !p.isEmpty() && ::lstat(nativePath(p).constData(), st) == 0;
}

bool statPath(const QString& p, struct stat* st)
{
    // Follows links, so a link whose target is gone counts as missing here although lstatPath
    // still finds it.
    return !p.isEmpty() && ::stat(nativePath(p).constData(), st) == 0;
}

// Destructive operations never fall back to the documents folder.
bool refuseMissingPath(const FWPath& p, FWError* error, const char* what)
{
    // An absent path and an empty one are treated alike. The result reads as "refused": after true
    // the caller has to stop, after false it may dereference the path.
    if (p && !p->isEmpty())
        return false;
    setPosixError(error, QString::fromLatin1(what), QString(), EINVAL);
    return true;
}

// The link case can only match a mode that came from lstat, since stat reports the target's type.
// Kinds without a test here, such as a FIFO, come out as unknown.
QString typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return QString::fromLatin1(FWFileTypeDirectory);
    if (S_ISREG(mode))
        return QString::fromLatin1(FWFileTypeRegular);
    if (S_ISLNK(mode))
        return QString::fromLatin1(FWFileTypeSymbolicLink);
    if (S_ISSOCK(mode))
        return QString::fromLatin1(FWFileTypeSocket);
    if (S_ISCHR(mode))
        return QString::fromLatin1(FWFileTypeCharacterSpecial);
    if (S_ISBLK(mode))
        return QString::fromLatin1(FWFileTypeBlockSpecial);
    return QString::fromLatin1(FWFileTypeUnknown);
}

QDateTime fromTimespec(qint64 sec, qint64 nsec)
{
    // Anything finer than a millisecond is cut off: 5 s and 250999999 ns give 5250 ms. Times
    // before 1970 work too, as -1 s and 500000000 ns give -500 ms.
    return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000);
}

QDateTime creationTimeOf(const QString& p, const struct stat& st)
{
#if defined(__APPLE__)
    Q_UNUSED(p);
    return fromTimespec(st.st_birthtimespec.tv_sec, st.st_birthtimespec.tv_nsec);
#elif defined(__linux__) && defined(STATX_BTIME)
    struct statx sx {};
    // statx can succeed without delivering a birth time, so the returned mask has to be tested as
    // well. Not following links matches the lstat data the caller passes in.
    if (::statx(AT_FDCWD, nativePath(p).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0
        && (sx.stx_mask & STATX_BTIME))
        return fromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    // File systems without a birth time: the earliest time known.
    return fromTimespec(qMin(st.st_mtim.tv_sec, st.st_ctim.tv_sec), 0);
#else
    Q_UNUSED(p);
    return fromTimespec(qMin(st.st_mtime, st.st_ctime), 0);
#endif
}

QDateTime modificationTimeOf(const struct stat& st)
{
#if defined(__APPLE__)
    return fromTimespec(st.st_mtimespec.tv_sec, st.st_mtimespec.tv_nsec);
#else
    return fromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
#endif
}

// Direct entry names of a folder ("." and ".." left out), the file system's
// order. False when the folder cannot be listed.
bool entryNames(const QString& dir, QStringList* names, int* err = nullptr)
{
    // An empty path skips opendir, so errno would mean nothing; ENOENT is reported for it instead.
    DIR* d = dir.isEmpty() ? nullptr : ::opendir(nativePath(dir).constData());
    if (!d) {
        if (err)
            *err = dir.isEmpty() ? ENOENT : errno;
        return false;
    }
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // Names are added to whatever the list already holds, so callers start with a fresh list.
        names->append(QFile::decodeName(e->d_name));
    }
    ::closedir(d);
    return true;
}

// Lists depth first, each folder ahead of its content: a folder "a" holding "b" gives "a", then
// "a/b". The relative path grows with each level while dir stays a path that can be opened.
void listDeep(const QString& dir, const QString& relative, QStringList* out)
{
    QStringList names;
    // A folder that cannot be opened adds nothing and raises no error; the rest of the listing
    // goes on.
    if (!entryNames(dir, &names))
        return;
    for (const QString& name : names) {
        const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        out->append(rel);
        const QString full = path::appendingPathComponent(dir, name);
        struct stat st {};
        // Links to folders are listed, not entered.
        if (lstatPath(full, &st) && S_ISDIR(st.st_mode))
            listDeep(full, rel, out);
    }
}

// Removes a file, a link or a whole tree; goes on after a failure so that as
// much as possible is gone, and reports the last failure.
bool removeTree(const QString& p, FWError* error)
{
    // lstat makes a link to a folder count as a link, so it is unlinked below and the target's
    // content is left alone.
    struct stat st {};
    if (!lstatPath(p, &st)) {
        setPosixError(error, QStringLiteral("Could not remove"), p, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        bool ok = true;
        // All names are collected and the folder is closed before anything is removed. Nothing is
        // deleted from a folder while it is being read, and deep trees do not hold one open handle
        // per level.
        QStringList names;
        int err = 0;
        if (!entryNames(p, &names, &err)) {
            setPosixError(error, QStringLiteral("Could not list"), p, err);
            return false;
        }
        // The recursive call stands left of "&& ok" so that it runs even after an earlier failure.
        // Swapping the operands would stop at the first item that could not be removed.
        for (const QString& name : names)
            ok = removeTree(path::appendingPathComponent(p, name), error) && ok;
        // If a child is still there, rmdir fails too, and its error for this folder takes the
        // place of the child's in the slot.
        if (::rmdir(nativePath(p).constData()) != 0) {
            setPosixError(error, QStringLiteral("Could not remove"), p, errno);
            return false;
        }
        // This can be false although the folder itself is gone, for instance when a child vanished
        // between the listing and its own removal.
        return ok;
    }
    if (::unlink(nativePath(p).constData()) != 0) {
        setPosixError(error, QStringLiteral("Could not remove"), p, errno);
        return false;
    }
    return true;
}

// What a copy made, in the order made, so that a failed copy takes back
// exactly that: an item someone else created at the same path meanwhile (the
// create then fails with EEXIST) is never this copy's to remove.
struct CreatedItems {
    // Entries are appended only after the create call succeeded. Parents therefore always precede
    // their content, and both reverse walks below rely on that order.
    QList<std::pair<QString, bool>> items;  // path, is a folder
    // The source's mode of each folder made, given only once the whole tree
    // is there: a folder made read-only half-way would keep a failed copy's
    // items inside it from being taken back (for anyone but root).
    QList<std::pair<QString, mode_t>> folderModes;

    void add(const QString& p, bool folder) { items.append({p, folder}); }
    void addFolder(const QString& p, mode_t mode)
    {
        add(p, true);
        // The mode is only noted here; the folder on disk has at least full owner access until
        // applyFolderModes runs.
        folderModes.append({p, mode});
    }
    // Latest first: a folder below comes before the folders above it, which
    // its mode change needs to pass through.
    void applyFolderModes() const
    {
        for (auto it = folderModes.crbegin(); it != folderModes.crend(); ++it)
            ::chmod(nativePath(it->first).constData(), it->second);
    }
    // Latest first, so a folder is empty of our items when its turn comes; a
    // folder another writer put something into stays, with that content.
    void undo() const
    {
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            const QByteArray name = nativePath(it->first);
            if (it->second)
                ::rmdir(name.constData());
            else
                ::unlink(name.constData());
        }
    }
};

// Expects src to be a regular file and st to be its lstat result, which supplies the permissions
// and times for the copy. A failure leaves the partial file in place, recorded in created, for the
// caller to take back.
bool copyFileContents(const QString& src, const QString& dst, const struct stat& st, FWError* error,
                      CreatedItems& created)
{
    const int in = ::open(nativePath(src).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setPosixError(error, QStringLiteral("Could not open"), src, errno);
        return false;
    }
    // O_EXCL makes the call fail if anything, even a dangling link, already has this name. The
    // source's permission bits are passed on, less those the process umask masks out.
    const int out = ::open(nativePath(dst).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        // The error is recorded before the close because close may change errno.
        setPosixError(error, QStringLiteral("Could not create"), dst, errno);
        ::close(in);
        return false;
    }
    // Recorded before any data is written, so that a copy failing half-way is still found by undo.
    created.add(dst, false);
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A read interrupted by a signal has not failed; it is simply repeated. The write loop
        // treats EINTR the same way.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setPosixError(error, QStringLiteral("Could not read"), src, errno);
            ok = false;
            break;
        }
        // write may accept fewer bytes than offered. With n at 65536 and a first write of 40000,
        // the next round offers the remaining 25536 bytes from offset 40000.
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                setPosixError(error, QStringLiteral("Could not write"), dst, errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts. close runs in
    // either case, while the test of ok keeps an earlier, more precise error from being replaced.
    if (::close(out) != 0 && ok) {
        setPosixError(error, QStringLiteral("Could not write"), dst, errno);
        ok = false;
    }
    if (ok) {
        // Keep the modification time, as the platform's copy does.
#if defined(__APPLE__)
        const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
        // Access time first, modification time second, as utimensat expects. This has to come
        // after the last write, which would set a new modification time. The result is ignored, so
        // a copy whose times could not be set still succeeds.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
        ::utimensat(AT_FDCWD, nativePath(dst).constData(), times, 0);
    }
    return ok;
}

// Copies src to dst, which does not exist. Links are copied as links (never
// followed), folders with their whole tree. Every item made is recorded; the
// folders keep their owner's full access until applyFolderModes.
bool copyTree(const QString& src, const QString& dst, FWError* error, CreatedItems& created)
{
    struct stat st {};
    if (!lstatPath(src, &st)) {
        setPosixError(error, QStringLiteral("Could not copy"), src, errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // For a link, st_size is normally the length of its target text, so a five-character
        // target gets a six-byte buffer. Some file systems report 0, for which 4096 bytes are set
        // aside.
        QByteArray target(static_cast<qsizetype>(st.st_size > 0 ? st.st_size + 1 : 4096), '\0');
        const ssize_t n = ::readlink(nativePath(src).constData(), target.data(), static_cast<size_t>(target.size()));
        if (n < 0) {
            setPosixError(error, QStringLiteral("Could not read link"), src, errno);
            return false;
        }
        // readlink returns a length and writes no terminator. Cutting the array to that length
        // gives symlink a properly terminated string. The text is copied unchanged, so a relative
        // link is resolved from its new place.
        target.truncate(n);
        if (::symlink(target.constData(), nativePath(dst).constData()) != 0) {
            setPosixError(error, QStringLiteral("Could not create link"), dst, errno);
            return false;
        }
        created.add(dst, false);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // The added owner bits allow items to be created inside. A source folder with mode 0555 is
        // requested as 0755 and gets 0555 back in applyFolderModes.
        if (::mkdir(nativePath(dst).constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
            setPosixError(error, QStringLiteral("Could not create folder"), dst, errno);
            return false;
        }
        // Noted before the source is listed, so a folder that turns out to be unreadable is still
        // taken back by undo.
        created.addFolder(dst, st.st_mode & 07777);
        QStringList names;
        int err = 0;
        if (!entryNames(src, &names, &err)) {
            setPosixError(error, QStringLiteral("Could not list"), src, err);
            return false;
        }
        for (const QString& name : names) {
            // Unlike removeTree this stops at the first failure, because copyItemAtPath discards
            // an incomplete copy anyway.
            if (!copyTree(path::appendingPathComponent(src, name), path::appendingPathComponent(dst, name), error,
                          created))
                return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode))
        return copyFileContents(src, dst, st, error, created);
    // Sockets, FIFOs and devices have no content to copy. One of them anywhere in a tree makes the
    // whole copy fail.
    setPosixError(error, QStringLiteral("Could not copy"), src, ENOTSUP);
    return false;
}

QString canonical(const QString& p)
{
    // With a null buffer realpath allocates the result, which has to be freed after decoding. The
    // path must exist; otherwise the function returns an empty string, which callers read as "not
    // resolvable".
    char* resolved = ::realpath(nativePath(p).constData(), nullptr);
    if (!resolved)
        return QString();
    QString out = QFile::decodeName(resolved);
    std::free(resolved);
    return out;
}

// True when dst would lie inside the folder src (a copy of a folder into
// itself would never end).
bool isInsideItself(const QString& src, const QString& dst)
{
    const QString s = canonical(src);
    // dst does not exist yet and could not be resolved itself, so its parent is resolved and the
    // last name added again. For src "/a" and dst "/a/b/c" the parent "/a/b" yields "/a/b/c",
    // which lies below "/a". A plain name has no parent part and is taken relative to the current
    // folder.
    const QString parent = canonical(path::deletingLastPathComponent(dst).isEmpty()
                                         ? QStringLiteral(".")
                                         : path::deletingLastPathComponent(dst));
    if (s.isEmpty() || parent.isEmpty())
        return false;
    const QString target = path::appendingPathComponent(parent, path::lastPathComponent(dst));
    return target == s || path::isStrictlyBelow(s, target);
}

// Never replaces an existing target, even one that appears meanwhile.
int renameNoReplace(const QString& src, const QString& dst)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // Returns 0 or an errno value, not a bool, because moveItemAtPath has to tell EEXIST and EXDEV
    // from other failures.
    if (::renameat2(AT_FDCWD, nativePath(src).constData(), AT_FDCWD, nativePath(dst).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    // ENOSYS means a kernel without this call and EINVAL a file system without the flag; only
    // these go on to the plain rename. EINVAL also stands for moving a folder into itself, which
    // the plain rename then reports again.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    struct stat st {};
    // lstat makes a dangling link at the target count as existing.
    if (lstatPath(dst, &st))
        return EEXIST;
    if (::rename(nativePath(src).constData(), nativePath(dst).constData()) == 0)
        return 0;
    return errno;
}

// The kinds 0, 1 and 2 are the ones the three listing methods pass through filteredFiles. Prefix
// and suffix are compared with the full path, folder part included, and with case; an empty one
// matches nothing.
bool matchesFilter(const QString& full, const QString& filter, int kind)
{
    switch (kind) {
    case 0: // extension
        // Only this side is lowered here, so the filter has to arrive in lower case and without
        // its dot. An empty filter picks the files whose extension is empty.
        return path::pathExtension(full).toLower() == filter;
    case 1: // prefix
        return !filter.isEmpty() && full.startsWith(filter);
    default: // suffix
        return !filter.isEmpty() && (full.endsWith(filter) || path::deletingPathExtension(full).endsWith(filter));
    }
}

QStringList filteredFiles(const FWPath& p, QString filter, int kind)
{
    // Lets callers write the extension as they like: ".PNG" becomes "png", the form matchesFilter
    // compares with.
    if (kind == 0)
        filter = filter.remove(QLatin1Char('.')).toLower();
    QStringList out;
    for (const QString& full : FWFileManager::listFilesInDirectoryAtPath(p)) {
        if (matchesFilter(full, filter, kind))
            out.append(full);
    }
    return out;
}

bool saveAtomically(const QString& p, const QByteArray& bytes, FWError* error)
{
    // QSaveFile writes to a temporary file and puts it in place on commit. Until then the old
    // content stays, and leaving the function without a commit discards the new data.
    QSaveFile file(p);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) {
            // The code stored here is a QFileDevice error number, not an errno as in
            // setPosixError, so the two must not be compared.
            const QString text = QStringLiteral("Could not write \"%1\": %2").arg(p, file.errorString());
            *error = FWError(text, static_cast<qint64>(file.error()),
                             {{QString::fromLatin1(platform::kLocalizedDescriptionKey), text},
                              {QStringLiteral("NSFilePath"), p}});
        }
        return false;
    }
    return true;
}

bool isMissingContent(const std::optional<QVariant>& content)
{
    // An absent value and an invalid QVariant both count as missing. An empty string or byte array
    // is valid content and produces an empty file.
    return !content || !content->isValid();
}

} // namespace

// ---------------------------------------------------------------- path rule

QString FWFileManager::absolutePath(const FWPath& p)
{
    // Only an absent path leads to the documents folder. A given path comes back unchanged, so an
    // empty one stays empty and a relative one is still resolved against the current folder of the
    // process.
    assertPath(p);
    const FWPath dir = absoluteDirectoryForPath(p);
    return dir ? *dir : pathForDocumentsDirectoryWithPath(QString());
}

FWPath FWFileManager::absoluteDirectoryForPath(const FWPath& p)
{
    assertPath(p);
    return p;
}

void FWFileManager::assertPath(const FWPath&) {}

// --------------------------------------------------------- standard folders

QString FWFileManager::pathForApplicationSupportDirectory()
{
    // Looked up on the first call and kept for the life of the process, as are the caches,
    // documents and temporary folders; a later change of the environment is not noticed. The
    // generic location has no application name in it, and the lookup does not create the folder.
    static const QString p = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return p;
}

QString FWFileManager::pathForCachesDirectory()
{
    // Also a generic location, without an application name. emptyCachesDirectory works directly on
    // this folder.
    static const QString p = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return p;
}

QString FWFileManager::pathForDocumentsDirectory()
{
    static const QString p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return p;
}

QString FWFileManager::pathForTemporaryDirectory()
{
    static const QString p = QDir::tempPath();
    return p;
}

QString FWFileManager::pathForMainBundleDirectory()
{
    return platform::BundleInfo::resourcePath();
}

QString FWFileManager::pathForApplicationSupportDirectoryWithPath(const QString& p)
{
    return path::appendingPathComponent(pathForApplicationSupportDirectory(), p);
}

QString FWFileManager::pathForCachesDirectoryWithPath(const QString& p)
{
    return path::appendingPathComponent(pathForCachesDirectory(), p);
}

QString FWFileManager::pathForDocumentsDirectoryWithPath(const QString& p)
{
    return path::appendingPathComponent(pathForDocumentsDirectory(), p);
}

QString FWFileManager::pathForMainBundleDirectoryWithPath(const QString& p)
{
    return path::appendingPathComponent(pathForMainBundleDirectory(), p);
}

QString FWFileManager::pathForTemporaryDirectoryWithPath(const QString& p)
{
    return path::appendingPathComponent(pathForTemporaryDirectory(), p);
}

QString FWFileManager::pathForPlistNamed(const QString& name)
{
    // A name that already has an extension is used as it stands; "Settings" becomes
    // "Settings.plist".
    const QString file = path::pathExtension(name).isEmpty() ? path::appendingPathExtension(name, QStringLiteral("plist"))
                                                             : name;
    return pathForMainBundleDirectoryWithPath(file);
}

// ---------------------------------------------------------------- questions

bool FWFileManager::existsItemAtPath(const FWPath& p)
{
    struct stat st {};
    // Follows links, so a link without a target does not exist by this test.
    // existsItemOrLinkAtPath is the one that finds it.
    return statPath(absolutePath(p), &st);
}

bool FWFileManager::existsItemOrLinkAtPath(const FWPath& p)
{
    struct stat st {};
    return lstatPath(absolutePath(p), &st);
}

bool FWFileManager::isDirectoryItemAtPath(const FWPath& p, FWError* error)
{
    // The type comes from lstat data, so a link to a folder is a link and gives false.
    // isFileItemAtPath treats links to files the same way.
    const std::optional<QVariant> type = attributeOfItemAtPath(p, QString::fromLatin1(FWFileType), error);
    return type && type->toString() == QLatin1String(FWFileTypeDirectory);
}

bool FWFileManager::isFileItemAtPath(const FWPath& p, FWError* error)
{
    const std::optional<QVariant> type = attributeOfItemAtPath(p, QString::fromLatin1(FWFileType), error);
    return type && type->toString() == QLatin1String(FWFileTypeRegular);
}

bool FWFileManager::isEmptyItemAtPath(const FWPath& p, FWError* error)
{
    // Either a regular file of zero bytes or a folder without entries. Links and special files
    // give false, as does a missing item, for which the lookups have filled the error.
    if (isFileItemAtPath(p, error)) {
        const std::optional<qint64> size = sizeOfItemAtPath(p, error);
        return size && *size == 0;
    }
    if (isDirectoryItemAtPath(p, error))
        return listItemsInDirectoryAtPath(p, false).isEmpty();
    return false;
}

bool FWFileManager::isExecutableItemAtPath(const FWPath& p)
{
    const QString a = absolutePath(p);
    // access checks with the real user id and follows links. For a folder, execute permission
    // means that it may be entered.
    return !a.isEmpty() && ::access(nativePath(a).constData(), X_OK) == 0;
}

bool FWFileManager::isReadableItemAtPath(const FWPath& p)
{
    const QString a = absolutePath(p);
    return !a.isEmpty() && ::access(nativePath(a).constData(), R_OK) == 0;
}

bool FWFileManager::isWritableItemAtPath(const FWPath& p)
{
    const QString a = absolutePath(p);
    return !a.isEmpty() && ::access(nativePath(a).constData(), W_OK) == 0;
}

// --------------------------------------------------------------- attributes

std::optional<QVariantMap> FWFileManager::attributesOfItemAtPath(const FWPath& p, FWError* error)
{
    const QString a = absolutePath(p);
    struct stat st {};
    if (!lstatPath(a, &st)) {
        // lstatPath sets no errno for an empty path, so ENOENT is supplied by hand.
        setPosixError(error, QStringLiteral("Could not read the attributes of"), a, a.isEmpty() ? ENOENT : errno);
        return std::nullopt;
    }
    QVariantMap m;
    // Everything below describes the item itself. For a link that means its own size and dates,
    // not those of its target.
    m.insert(QString::fromLatin1(FWFileType), typeOfMode(st.st_mode));
    m.insert(QString::fromLatin1(FWFileSize), static_cast<qint64>(st.st_size));
    m.insert(QString::fromLatin1(FWFileCreationDate), creationTimeOf(a, st));
    m.insert(QString::fromLatin1(FWFileModificationDate), modificationTimeOf(st));
    m.insert(QString::fromLatin1(FWFileOwnerAccountID), static_cast<qint64>(st.st_uid));
    m.insert(QString::fromLatin1(FWFileGroupOwnerAccountID), static_cast<qint64>(st.st_gid));
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644,
    // stored as the plain number 420.
    m.insert(QString::fromLatin1(FWFilePosixPermissions), static_cast<qint64>(st.st_mode & 07777));
    m.insert(QString::fromLatin1(FWFileSystemNumber), static_cast<qint64>(st.st_dev));
    m.insert(QString::fromLatin1(FWFileSystemFileNumber), static_cast<qint64>(st.st_ino));
    m.insert(QString::fromLatin1(FWFileReferenceCount), static_cast<qint64>(st.st_nlink));
    return m;
}

std::optional<QVariant> FWFileManager::attributeOfItemAtPath(const FWPath& p, const QString& key, FWError* error)
{
    const std::optional<QVariantMap> attributes = attributesOfItemAtPath(p, error);
    // An unknown key also gives nullopt but leaves the error untouched; only a failed lookup fills
    // it.
    if (!attributes || !attributes->contains(key))
        return std::nullopt;
    return attributes->value(key);
}

std::optional<QDateTime> FWFileManager::creationDateOfItemAtPath(const FWPath& p, FWError* error)
{
    const std::optional<QVariant> v = attributeOfItemAtPath(p, QString::fromLatin1(FWFileCreationDate), error);
    if (!v)
        return std::nullopt;
    return v->toDateTime();
}

std::optional<qint64> FWFileManager::sizeOfItemAtPath(const FWPath& p, FWError* error)
{
    // For a folder this is the size of the directory entry itself. The content is added up by
    // sizeOfDirectoryAtPath.
    const std::optional<QVariant> v = attributeOfItemAtPath(p, QString::fromLatin1(FWFileSize), error);
    if (!v)
        return std::nullopt;
    return v->toLongLong();
}

namespace {

// Inode numbers are unique only within one file system, so a folder is identified by device and
// inode together. The set is shared by the whole recursion.
qint64 folderSize(const QString& dir, std::set<std::pair<dev_t, ino_t>>& visited)
{
    struct stat st {};
    // A link to a folder counts as the folder; one already counted (a link
    // loop, or two links to one folder) is not entered again.
    if (!statPath(dir, &st) || !S_ISDIR(st.st_mode) || !visited.insert({st.st_dev, st.st_ino}).second)
        return 0;
    QStringList names;
    if (!entryNames(dir, &names))
        return 0;
    qint64 total = 0;
    for (const QString& name : names) {
        const QString full = path::appendingPathComponent(dir, name);
        struct stat target {};
        // stat decides whether to descend, so links to folders are entered, unlike in listDeep.
        // Anything else adds its own lstat size: a 100-byte file and a link to a file with an
        // eight-byte target text give 108. The folders' own sizes are not counted.
        if (statPath(full, &target) && S_ISDIR(target.st_mode)) {
            total += folderSize(full, visited);
            continue;
        }
        struct stat own {};
        if (lstatPath(full, &own))
            total += static_cast<qint64>(own.st_size);
    }
    return total;
}

} // namespace

qint64 FWFileManager::sizeOfDirectoryAtPath(const FWPath& p)
{
    // An absent path counts as empty here and does not lead to the documents folder.
    if (!p)
        return 0;
    std::set<std::pair<dev_t, ino_t>> visited;
    return folderSize(*p, visited);
}

QUrl FWFileManager::urlForItemAtPath(const FWPath& p)
{
    return QUrl::fromLocalFile(absolutePath(p));
}

// ----------------------------------------------------------------- listings

QStringList FWFileManager::listItemsInDirectoryAtPath(const FWPath& p, bool deep)
{
    const QString dir = absolutePath(p);
    QStringList relative;
    if (deep) {
        // Neither form reports errors: a folder that cannot be opened gives an empty list. The
        // results carry dir in front and can be passed back to the other methods.
        listDeep(dir, QString(), &relative);
    } else if (!entryNames(dir, &relative)) {
        return {};
    }
    QStringList out;
    out.reserve(relative.size());
    for (const QString& r : relative)
        out.append(path::appendingPathComponent(dir, r));
    return out;
}

QStringList FWFileManager::listFilesInDirectoryAtPath(const FWPath& p)
{
    QStringList out;
    for (const QString& full : listItemsInDirectoryAtPath(p, false)) {
        // Only regular files pass. Links are left out even when they point to a file, and so the
        // filtered listings and the removals built on them leave links alone.
        if (isFileItemAtPath(full))
            out.append(full);
    }
    return out;
}

QStringList FWFileManager::listFilesInDirectoryAtPathWithExtension(const FWPath& p, const QString& extension)
{
    return filteredFiles(p, extension, 0);
}

QStringList FWFileManager::listFilesInDirectoryAtPathWithPrefix(const FWPath& p, const QString& prefix)
{
    return filteredFiles(p, prefix, 1);
}

QStringList FWFileManager::listFilesInDirectoryAtPathWithSuffix(const FWPath& p, const QString& suffix)
{
    return filteredFiles(p, suffix, 2);
}

// ----------------------------------------------------------------- creating

bool FWFileManager::createDirectoriesForPath(const FWPath& p, FWError* error)
{
    const QString dir = absolutePath(p);
    if (dir.isEmpty()) {
        setPosixError(error, QStringLiteral("Could not create folder"), dir, ENOENT);
        return false;
    }
    // mkdir -p: an existing folder (or link to one) on the way is fine, a
    // file on the way is not.
    qsizetype from = dir.startsWith(QLatin1Char('/')) ? 1 : 0;
    // Each round handles one longer prefix: "/a/b" gives "/a", then "/a/b". Doubled and trailing
    // slashes yield a prefix that ends in "/" and is skipped, so "/a//b" takes the same two steps.
    for (;;) {
        const qsizetype slash = dir.indexOf(QLatin1Char('/'), from);
        const QString prefix = slash < 0 ? dir : dir.left(slash);
        from = slash + 1;
        if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) {
            struct stat st {};
            if (!statPath(prefix, &st)) {
                if (::mkdir(nativePath(prefix).constData(), 0777) != 0) {
                    // Saved at once, because the statPath in the next condition may overwrite
                    // errno.
                    const int err = errno;
                    // Another process may have made the folder between the check and mkdir. That
                    // is fine as long as it really is a folder.
                    if (!(err == EEXIST && statPath(prefix, &st) && S_ISDIR(st.st_mode))) {
                        setPosixError(error, QStringLiteral("Could not create folder"), prefix, err);
                        return false;
                    }
                }
            } else if (!S_ISDIR(st.st_mode)) {
                setPosixError(error, QStringLiteral("Could not create folder"), prefix, ENOTDIR);
                return false;
            }
        }
        if (slash < 0)
            return true;
    }
}

bool FWFileManager::createDirectoriesForFileAtPath(const FWPath& p, FWError* error)
{
    // The trailing slash throws and does not fill the error. Creating a file, copying, moving and
    // writing all pass through here, so their callers can meet this exception as well.
    const QString file = absolutePath(p);
    if (file.endsWith(QLatin1Char('/')))
        throw FWFileManagerException(QStringLiteral("Invalid path"), QStringLiteral("file path can't have a trailing '/'."));
    if (file.isEmpty()) {
        setPosixError(error, QStringLiteral("Could not create the folder of"), file, EINVAL);
        return false;
    }
    const QString parent = path::deletingLastPathComponent(file);
    // A plain name lives in the current folder, which exists.
    if (parent.isEmpty())
        return true;
    return createDirectoriesForPath(parent, error);
}

bool FWFileManager::createFileAtPath(const FWPath& p, FWError* error)
{
    return createFileAtPath(p, std::nullopt, error);
}

bool FWFileManager::createFileAtPath(const FWPath& p, const std::optional<QVariant>& content, FWError* error)
{
    if (refuseMissingPath(p, error, "Could not create a file without a path"))
        return false;
    // This check follows links, so a dangling link gets past it and is refused by the open further
    // down.
    if (existsItemAtPath(p)) {
        setPosixError(error, QStringLiteral("Could not create"), *p, EEXIST);
        return false;
    }
    if (!createDirectoriesForFileAtPath(p, error))
        return false;
    // O_EXCL: never write through a dangling link or over a file made meanwhile.
    const int fd = ::open(nativePath(*p).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        setPosixError(error, QStringLiteral("Could not create"), *p, errno);
        return false;
    }
    ::close(fd);
    if (isMissingContent(content))
        return true;
    // writeFileAtPath calls createFileAtPath again, but without content, so the recursion ends
    // there with the file found to exist. If the write fails, the empty file stays.
    return writeFileAtPath(p, content, error);
}

// ---------------------------------------------------------- copy, move, rename

namespace {

// The common start of copy and move: both paths given, the destination's
// parent folders made (they stay even when the rest fails), the source there.
bool prepareTransfer(const FWPath& source, const FWPath& destination, FWError* error, const QString& verb)
{
    // Both paths are checked before any folder is made. Callers may dereference source and
    // destination once this has returned true.
    if (refuseMissingPath(source, error, "Could not copy or move without a source path")
        || refuseMissingPath(destination, error, "Could not copy or move without a destination path"))
        return false;
    if (!FWFileManager::createDirectoriesForFileAtPath(destination, error))
        return false;
    struct stat st {};
    if (!lstatPath(*source, &st)) {
        setPosixError(error, verb, *source, errno);
        return false;
    }
    return true;
}

} // namespace

bool FWFileManager::copyItemAtPath(const FWPath& source, const FWPath& destination, FWError* error)
{
    if (!prepareTransfer(source, destination, error, QStringLiteral("Could not copy")))
        return false;
    const QString& src = *source;
    const QString& dst = *destination;
    struct stat st {};
    // lstat also finds a dangling link at the destination, which is not to be replaced either.
    if (lstatPath(dst, &st)) {
        setPosixError(error, QStringLiteral("Could not copy onto the existing item"), dst, EEXIST);
        return false;
    }
    struct stat sourceStat {};
    // Only a real folder can contain its own copy. The test depends on prepareTransfer having made
    // the destination's parent, since an unresolvable parent counts as "not inside".
    if (lstatPath(src, &sourceStat) && S_ISDIR(sourceStat.st_mode) && isInsideItself(src, dst)) {
        setPosixError(error, QStringLiteral("Could not copy a folder into itself"), dst, EINVAL);
        return false;
    }
    CreatedItems created;
    if (copyTree(src, dst, error, created)) {
        created.applyFolderModes();
        return true;
    }
    // The slot holds the first failure; the half-made copy goes away again,
    // and only what this copy made.
    created.undo();
    return false;
}

bool FWFileManager::moveItemAtPath(const FWPath& source, const FWPath& destination, FWError* error)
{
    if (!prepareTransfer(source, destination, error, QStringLiteral("Could not move")))
        return false;
    const QString& src = *source;
    const QString& dst = *destination;
    // A rename moves a whole tree in one step and keeps its modes and times, so copying is left
    // for the case where it is impossible.
    const int err = renameNoReplace(src, dst);
    if (err == 0)
        return true;
    // EXDEV is the one error that leads on to the copy. For an existing target the error names the
    // destination, otherwise the source.
    if (err != EXDEV) {
        setPosixError(error, err == EEXIST ? QStringLiteral("Could not move onto the existing item")
                                           : QStringLiteral("Could not move"),
                      err == EEXIST ? dst : src, err);
        return false;
    }
    // Another file system: copy, then remove the source. A source that cannot
    // be removed fully leaves the complete copy in place and reports false.
    FWError copyError;
    if (!copyItemAtPath(src, dst, &copyError)) {
        platform::setError(error, copyError);
        return false;
    }
    return removeTree(src, error);
}

bool FWFileManager::renameItemAtPath(const FWPath& p, const QString& name, FWError* error)
{
    // A slash would turn the rename into a move to another folder.
    if (name.contains(QLatin1Char('/')))
        throw FWFileManagerException(QStringLiteral("Invalid name"), QStringLiteral("file name can't contain a '/'."));
    if (refuseMissingPath(p, error, "Could not rename without a path"))
        return false;
    // "/a/b.txt" with the name "c.txt" becomes "/a/c.txt". Going through moveItemAtPath means that
    // an existing item of that name is not replaced.
    const QString target = path::appendingPathComponent(path::deletingLastPathComponent(*p), name);
    return moveItemAtPath(*p, target, error);
}

// ----------------------------------------------------------------- removing

bool FWFileManager::removeItemAtPath(const FWPath& p, FWError* error)
{
    if (refuseMissingPath(p, error, "Could not remove without a path"))
        return false;
    // "link/" would make lstat follow the link and the removal empty the
    // folder it points to; the item named is the link itself.
    QString item = *p;
    // The size test keeps a lone "/" as it is, so the name cannot become empty: "link//" is cut to
    // "link".
    while (item.size() > 1 && item.endsWith(QLatin1Char('/')))
        item.chop(1);
    return removeTree(item, error);
}

bool FWFileManager::removeItemsAtPaths(const QStringList& paths, FWError* error)
{
    bool ok = true;
    // As in removeTree, the call comes first so that every path is tried. The slot ends up with
    // the last failure, and an empty list counts as success.
    for (const QString& p : paths)
        ok = removeItemAtPath(p, error) && ok;
    return ok;
}

namespace {

// Removes the listing of a folder; a missing folder lists nothing (true).
bool removeListed(const FWPath& p, FWError* error, const std::function<QStringList()>& list)
{
    // Has to come before list() runs. The listings turn an absent path into the documents folder,
    // whose content would then be removed; passing the listing as a function delays it until the
    // path is known to be given.
    if (refuseMissingPath(p, error, "Could not empty a folder without a path"))
        return false;
    return FWFileManager::removeItemsAtPaths(list(), error);
}

} // namespace

bool FWFileManager::removeItemsInDirectoryAtPath(const FWPath& p, FWError* error)
{
    // The direct entries are enough, since removeTree takes each subfolder with its content. The
    // folder itself stays.
    return removeListed(p, error, [&] { return listItemsInDirectoryAtPath(p, false); });
}

bool FWFileManager::removeFilesInDirectoryAtPath(const FWPath& p, FWError* error)
{
    // Takes only regular files directly in the folder; subfolders and links remain.
    return removeListed(p, error, [&] { return listFilesInDirectoryAtPath(p); });
}

bool FWFileManager::removeFilesInDirectoryAtPathWithExtension(const FWPath& p, const QString& extension, FWError* error)
{
    return removeListed(p, error, [&] { return listFilesInDirectoryAtPathWithExtension(p, extension); });
}

bool FWFileManager::removeFilesInDirectoryAtPathWithPrefix(const FWPath& p, const QString& prefix, FWError* error)
{
    return removeListed(p, error, [&] { return listFilesInDirectoryAtPathWithPrefix(p, prefix); });
}

bool FWFileManager::removeFilesInDirectoryAtPathWithSuffix(const FWPath& p, const QString& suffix, FWError* error)
{
    return removeListed(p, error, [&] { return listFilesInDirectoryAtPathWithSuffix(p, suffix); });
}

bool FWFileManager::emptyCachesDirectory()
{
    // Removes regular files at the top level only and passes no slot, so a failure shows only as
    // false.
    return removeFilesInDirectoryAtPath(pathForCachesDirectory());
}

bool FWFileManager::emptyTemporaryDirectory()
{
    return removeFilesInDirectoryAtPath(pathForTemporaryDirectory());
}

// ------------------------------------------------------------------ reading

std::optional<QString> FWFileManager::readFileAtPath(const FWPath& p, FWError* error)
{
    const std::optional<QByteArray> bytes = readFileAtPathAsData(p, error);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = Flintwell::stringFromUTF8(*bytes);
    // The bytes were read but are not valid text, which EILSEQ tells apart from a failed read.
    if (!text)
        setPosixError(error, QStringLiteral("Could not read as UTF-8 text"), absolutePath(p), EILSEQ);
    return text;
}

std::optional<QString> FWFileManager::readFileAtPathAsString(const FWPath& p, FWError* error)
{
    return readFileAtPath(p, error);
}

std::optional<QByteArray> FWFileManager::readFileAtPathAsData(const FWPath& p, FWError* error)
{
    const QString a = absolutePath(p);
    // An empty path does not reach open, so the error below uses ENOENT for it and not a stale
    // errno.
    const int fd = a.isEmpty() ? -1 : ::open(nativePath(a).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setPosixError(error, QStringLiteral("Could not open"), a, a.isEmpty() ? ENOENT : errno);
        return std::nullopt;
    }
    struct stat st {};
    // A folder can be opened read-only, so it is turned away here before the read loop.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setPosixError(error, QStringLiteral("Could not read"), a, EISDIR);
        return std::nullopt;
    }
    QByteArray out;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Kept before the close, which may change errno.
            const int err = errno;
            ::close(fd);
            setPosixError(error, QStringLiteral("Could not read"), a, err);
            return std::nullopt;
        }
        // The data is gathered until end of file without relying on st_size, which may be 0 or out
        // of date. An empty file gives an empty array, not nullopt.
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

std::optional<QByteArray> FWFileManager::readFileAtPathAsMutableData(const FWPath& p, FWError* error)
{
    return readFileAtPathAsData(p, error);
}

namespace {

std::optional<QVariant> readPropertyList(const FWPath& p)
{
    // No slot is passed, so callers cannot tell an unreadable file from one that is not a property
    // list.
    const std::optional<QByteArray> bytes = FWFileManager::readFileAtPathAsData(p);
    if (!bytes)
        return std::nullopt;
    return Flintwell::propertyListFromData(*bytes);
}

} // namespace

std::optional<QVariantList> FWFileManager::readFileAtPathAsArray(const FWPath& p)
{
    const std::optional<QVariant> v = readPropertyList(p);
    // The exact type is required because toList would turn a value of another kind into an empty
    // or converted list and hide the mismatch. The dictionary reader checks for the same reason.
    if (!v || v->metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    return v->toList();
}

std::optional<QVariantList> FWFileManager::readFileAtPathAsMutableArray(const FWPath& p)
{
    return readFileAtPathAsArray(p);
}

std::optional<QVariantMap> FWFileManager::readFileAtPathAsDictionary(const FWPath& p)
{
    const std::optional<QVariant> v = readPropertyList(p);
    if (!v || v->metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

std::optional<QVariantMap> FWFileManager::readFileAtPathAsMutableDictionary(const FWPath& p)
{
    return readFileAtPathAsDictionary(p);
}

std::optional<QVariant> FWFileManager::readFileAtPathAsJSON(const FWPath& p, FWError* error)
{
    // Only a failed read fills the error; the parser is not given the slot.
    const std::optional<QByteArray> bytes = readFileAtPathAsData(p, error);
    if (!bytes)
        return std::nullopt;
    return Flintwell::toJsonDictError(*bytes);
}

std::optional<QVariant> FWFileManager::readFileAtPathAsCustomModel(const FWPath& p)
{
    const std::optional<QByteArray> bytes = readFileAtPathAsData(p);
    const qsizetype magic = static_cast<qsizetype>(sizeof kArchiveMagic - 1);
    // Anything without the eight marker bytes in front, such as a plain text or property list
    // file, is turned down before decoding.
    if (!bytes || bytes->size() < magic || !bytes->startsWith(kArchiveMagic))
        return std::nullopt;
    QDataStream in(bytes->mid(magic));
    // Has to equal the version set in writeFileAtPath, since the encoding of values depends on it.
    in.setVersion(QDataStream::Qt_6_0);
    QVariant root;
    in >> root;
    // A cut-off archive sets the stream status, and bytes left over after the value are refused
    // too. Writing exactly one value after the marker is therefore part of the format.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !root.isValid())
        return std::nullopt;
    return root;
}

// ------------------------------------------------------------------ writing

bool FWFileManager::writeFileAtPath(const FWPath& p, const std::optional<QVariant>& content, FWError* error)
{
    // Comes first, so the exception is thrown before anything on disk is touched.
    if (isMissingContent(content))
        throw FWFileManagerException(QStringLiteral("Invalid content"), QStringLiteral("content can't be nil."));
    if (refuseMissingPath(p, error, "Could not write without a path"))
        return false;
    // Makes the parent folders; an existing file is left as it is.
    createFileAtPath(p, std::nullopt, nullptr);
    // The result of that call is ignored: an existing file makes it return false, which is no
    // problem here, and a real obstacle such as a missing folder shows again in saveAtomically.
    // When the conversion below fails, a newly made file stays empty.
    const QVariant& value = *content;
    const int type = value.metaType().id();
    QByteArray bytes;
    // The order of the tests decides the file format. Lists, maps, byte arrays and strings can be
    // streamed as well, so testing the stream operators first would archive them instead of
    // writing a property list, raw bytes or UTF-8 text. An int, for example, does end up in an
    // archive.
    if (Flintwell::isPropertyListContainer(value)) {
        const std::optional<QByteArray> plist = Flintwell::dataFromPropertyList(value);
        if (!plist) {
            setPosixError(error, QStringLiteral("Could not write a property list (a value of another kind) to"), *p,
                          EINVAL);
            return false;
        }
        bytes = *plist;
    } else if (type == QMetaType::QByteArray) {
        bytes = value.toByteArray();
    } else if (type == QMetaType::QString) {
        bytes = value.toString().toUtf8();
    } else if (value.metaType().hasRegisteredDataStreamOperators()) {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // Raw data carries no length in front, so the file begins with the marker itself, as the
        // reader expects.
        out.writeRawData(kArchiveMagic, static_cast<int>(sizeof kArchiveMagic - 1));
        out << value;
        if (out.status() != QDataStream::Ok) {
            setPosixError(error, QStringLiteral("Could not archive the content for"), *p, EINVAL);
            return false;
        }
    } else {
        // A type without stream operators cannot be stored in any of these forms. This counts as a
        // mistake in the calling code and not as a file error, hence the exception.
        throw FWFileManagerException(QStringLiteral("Invalid content type"),
                                     QStringLiteral("content of type %1 is not handled.")
                                         .arg(QString::fromLatin1(value.typeName())));
    }
    return saveAtomically(*p, bytes, error);
}
