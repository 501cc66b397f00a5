#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <chrono>

// The hidden temporary files this program writes beside what it installs or
// downloads, and the clean-up of those a killed run left behind:
//   ".qmtmp-XXXXXX"       a file being written in place of another
//                         (platform::AtomicOutputFile: installs, unpacked
//                         copies in the cache);
//   ".<name>.<id>.part"   a download in progress (platform::HttpClient; the
//                         id is 12 lowercase hexadecimal digits).
namespace engine {

// True for a file name (the last component alone) of one of the two forms.
bool isOwnTemporaryFileName(QByteArrayView name);
bool isOwnTemporaryFileName(const QString& name);

// How long a temporary file of ours must have gone unmodified before it
// counts as left behind. Every writer keeps its file fresh while it lives:
// an install or an unpack writes it in one go, and a download that receives
// nothing for 60 seconds fails and removes its file. A file older than this
// belongs to no live run, of this process or of another.
inline constexpr std::chrono::minutes kStaleTemporaryFileAge{10};

// Removes the regular files directly in `folder` whose names are of our two
// forms and which were last modified before `now - maxAge` (links, folders
// and every other name are left alone). Gives the number removed.
int removeStaleTemporaryFiles(const QString& folder, std::chrono::seconds maxAge = kStaleTemporaryFileAge,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace engine
