#pragma once

#include <QByteArrayView>
#include <QString>

// The hidden temporary files this program writes beside what it installs or
// downloads:
//   ".qmtmp-XXXXXX"       a file being written in place of another
//                         (platform::AtomicOutputFile: installs, unpacked
//                         copies in the cache);
//   ".<name>.<id>.part"   a download in progress (platform::HttpClient; the
//                         id is 12 lowercase hexadecimal digits).
namespace engine {

// True for a file name (the last component alone) of one of the two forms.
bool isOwnTemporaryFileName(QByteArrayView name);
bool isOwnTemporaryFileName(const QString& name);

} // namespace engine
