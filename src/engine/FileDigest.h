#pragma once

#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Chunked reading of regular files and the two checksums the engine compares
// (CRC-32 and MD5), computed from the same bytes so that a file is read once
// and memory stays flat whatever its size.
namespace engine {

// Bytes read per call of the sink.
inline constexpr qint64 kFileChunkSize = 256 * 1024;

// Calls `sink` with consecutive chunks of the file's content. Only a regular
// file, or a link to one, is opened: a FIFO, a device, a socket or a folder
// gives false without a single read, so a scan can never block on one.
// False as well when the file cannot be opened or read, or when the sink
// returns false (the reading stops there).
using ChunkSink = std::function<bool(const char* data, qint64 size)>;
bool readRegularFileChunks(const QString& path, const ChunkSink& sink);

// The same on a path in the file system's own encoding, telling why nothing
// was read. With `typeKnown` the caller has just learnt from the folder's
// listing that the entry is a regular file: it is opened without a look
// first (what was really opened is still checked), so that reading it costs
// one status call, not two.
enum class FileReadResult {
    Read,        // every chunk went to the sink
    Missing,     // nothing at the path (or a link to nothing)
    NotRegular,  // a folder, FIFO, device or socket: never read
    Failed,      // could not be opened or read, or the sink said stop
};
FileReadResult readRegularFileChunksAt(const QByteArray& nativePath, const ChunkSink& sink, bool typeKnown = false);
// The same for `name` below an open folder (`folderFd`; AT_FDCWD: the
// working folder), so no link on the way to it is followed. With `noFollow`
// a link in place of the file itself is not followed either: it reads as
// Failed (the caller listed a regular file there).
FileReadResult readRegularFileChunksAt(int folderFd, const char* name, const ChunkSink& sink, bool typeKnown,
                                       bool noFollow);

// Both checksums of a byte stream, fed chunk by chunk.
class DigestAccumulator {
public:
    // Either checksum may be left out where it is not wanted.
    explicit DigestAccumulator(bool crc32 = true, bool md5 = true) : m_wantCrc(crc32), m_wantMd5(md5) {}

    void addData(const char* data, qint64 size);
    // Standard CRC-32 in the low 32 bits (0 for no bytes).
    quint64 crc32() const { return m_crc; }
    // 32 lowercase hexadecimal digits (of no bytes when MD5 was left out).
    QString md5Hex() const;
    // The 16 bytes themselves (valid while the accumulator lives).
    QByteArrayView md5Bytes() const { return m_md5.resultView(); }
    qint64 size() const { return m_size; }

private:
    bool m_wantCrc;
    bool m_wantMd5;
    quint64 m_crc = 0;
    qint64 m_size = 0;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
};

// Two hexadecimal digests compared without regard to case, in place: `a`
// and `b` are equal when they have the same length and every character is
// the same or differs only in the case of an ASCII letter. (Equivalent to
// comparing the lowercased texts whenever one side is a digest we made,
// which is all ASCII; a comparison runs once per listed file.)
bool sameHexDigest(QStringView a, QStringView b);

// Bytes as lowercase hexadecimal text.
QString hexText(QByteArrayView bytes);

struct FileDigest {
    quint64 crc32 = 0;
    QString md5;  // lowercase hex
    qint64 size = 0;
};

// The checksums of a regular file's whole content; nothing when the file is
// not a regular file or cannot be read (see readRegularFileChunks). A
// checksum left out stays 0 / the MD5 of no bytes.
std::optional<FileDigest> digestOfRegularFile(const QString& path, bool crc32 = true, bool md5 = true);

} // namespace engine
