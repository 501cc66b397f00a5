#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <chrono>

// The hidden names this program gives what it writes beside what it installs
// or downloads, and the clean-up of those a killed run left behind:
//   ".qmtmp-XXXXXX"       a file being written in place of another
//                         (platform::AtomicOutputFile: installs, unpacked
//                         copies in the cache);
//   ".<name>.<id>.part"   a download in progress (platform::HttpClient; the
//                         id is 12 lowercase hexadecimal digits);
//   ".<name>.qm-new-<tag>", ".<name>.qm-old-<tag>"
//                         a file or folder replacing <name>, brought beside
//                         it, and the old one kept aside until the swap has
//                         worked (tabs::replaceItemAtPath; the tag is 8
//                         lowercase hexadecimal digits);
//   ".unpack-XXXXXX"      a folder an archive is unpacked into (Mogu tab).
// The scan and the listings pass over them: they are no add-ons.
namespace engine {

enum class TemporaryKind { File, Folder };

// True for a name (the last component alone) of one of the forms for that
// kind of item.
bool isOwnTemporaryName(QByteArrayView name, TemporaryKind kind);
bool isOwnTemporaryName(const QString& name, TemporaryKind kind);
inline bool isOwnTemporaryFileName(QByteArrayView name)
{
    return isOwnTemporaryName(name, TemporaryKind::File);
}
inline bool isOwnTemporaryFileName(const QString& name)
{
    return isOwnTemporaryName(name, TemporaryKind::File);
}

// The name of the item replacing `name` beside it (`incoming`) or of the old
// one kept aside; `tag` is 8 lowercase hexadecimal digits.
QString replacementSideName(const QString& name, bool incoming, QStringView tag);
// The template of an unpacking folder (QTemporaryDir fills in the X's).
inline constexpr QLatin1StringView kUnpackFolderTemplate(".unpack-XXXXXX");

// How long a temporary item of ours must have gone unmodified before it
// counts as left behind. Every writer keeps its item fresh while it lives:
// an install or an unpack writes it in one go, a download that receives
// nothing for 60 seconds fails and removes its file, and a replacement
// marks what it puts aside as modified. An item older than this belongs to
// no live run, of this process or of another.
inline constexpr std::chrono::minutes kStaleTemporaryFileAge{10};

// Removes the items directly in `folder` whose names are of our forms and
// which were last modified before `now - maxAge`: regular files, and
// folders in which nothing (the folder itself included) was modified since,
// with everything in them. Links and every other name are left alone.
// Gives the number removed.
int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds maxAge = kStaleTemporaryFileAge,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace engine
