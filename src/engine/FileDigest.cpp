#include "engine/FileDigest.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace engine {

namespace {

// One buffer per thread: a scan reads tens of thousands of small files, and a
// fresh 256 KB allocation per file would be an mmap/munmap pair each time.
char* threadChunkBuffer()
{
    thread_local std::unique_ptr<char[]> buffer(new char[kFileChunkSize]);
    return buffer.get();
}

} // namespace

FileReadResult readRegularFileChunksAt(const QByteArray& nativePath, const ChunkSink& sink, bool typeKnown)
{
    if (nativePath.isEmpty())
        return FileReadResult::Missing;
    return readRegularFileChunksAt(AT_FDCWD, nativePath.constData(), sink, typeKnown, false);
}

FileReadResult readRegularFileChunksAt(int folderFd, const char* name, const ChunkSink& sink, bool typeKnown,
                                       bool noFollow)
{
    struct stat st {};
    // Look before opening a path of unknown kind: opening a device can have
    // effects of its own, and opening a FIFO waits for a writer.
    if (!typeKnown) {
        if (::fstatat(folderFd, name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
            return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing : FileReadResult::Failed;
        if (!S_ISREG(st.st_mode))
            return S_ISLNK(st.st_mode) ? FileReadResult::Failed : FileReadResult::NotRegular;
    }
    // O_NONBLOCK keeps the open from waiting should the path have been
    // replaced by a FIFO since; fstat then tells what was really opened.
    int fd = -1;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    do {
        fd = ::openat(folderFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing : FileReadResult::Failed;
    // (O_NONBLOCK has no effect on reading a regular file.)
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadResult::NotRegular;
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    if (st.st_size > kFileChunkSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    char* buffer = threadChunkBuffer();
    FileReadResult result = FileReadResult::Read;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(kFileChunkSize));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = FileReadResult::Failed;
            break;
        }
        if (n == 0)
            break;
        if (sink && !sink(buffer, static_cast<qint64>(n))) {
            result = FileReadResult::Failed;
            break;
        }
    }
    ::close(fd);
    return result;
}

bool readRegularFileChunks(const QString& path, const ChunkSink& sink)
{
    if (path.isEmpty())
        return false;
    return readRegularFileChunksAt(QFile::encodeName(path), sink) == FileReadResult::Read;
}

void DigestAccumulator::addData(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    if (m_wantCrc)
        m_crc = ::crc32_z(static_cast<uLong>(m_crc), reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size));
    if (m_wantMd5)
        m_md5.addData(QByteArrayView(data, size));
    m_size += size;
}

QString DigestAccumulator::md5Hex() const
{
    return hexText(m_md5.resultView());
}

QString hexText(QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = hex.data();
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *out++ = QLatin1Char(kDigits[v >> 4]);
        *out++ = QLatin1Char(kDigits[v & 0xF]);
    }
    return hex;
}

bool sameHexDigest(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        const char16_t lx = (x >= u'A' && x <= u'Z') ? char16_t(x | 0x20) : x;
        const char16_t ly = (y >= u'A' && y <= u'Z') ? char16_t(y | 0x20) : y;
        if (lx != ly)
            return false;
    }
    return true;
}

std::optional<FileDigest> digestOfRegularFile(const QString& path, bool crc32, bool md5)
{
    DigestAccumulator digest(crc32, md5);
    const bool ok = readRegularFileChunks(path, [&digest](const char* data, qint64 size) {
        digest.addData(data, size);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return FileDigest{digest.crc32(), digest.md5Hex(), digest.size()};
}

} // namespace engine
