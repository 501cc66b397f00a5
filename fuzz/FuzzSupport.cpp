/*
 * Prepares the process for the fuzz targets and gives them their shared checks, all of which end
 * in fail() and its abort. Archive targets write their input with Sandbox::reset, then call
 * Sandbox::run, which empties the output folder, performs the operation and inspects what it left.
 * One sandbox serves the whole process, so each input overwrites the previous one. The caps from
 * fuzzLimits are also the ones the inspection applies, so an operation has to be run with the same
 * limits.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ArchiveReader.h"
#include "platform/HttpClient.h"

namespace {

// The readers log every refused input; at thousands of inputs a second that
// is most of the work. Only a fatal message still ends the run.
void dropMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

// libFuzzer calls this once, before the first input, so both settings are in place when a target
// first runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::useUtf8CharacterType();
    qInstallMessageHandler(dropMessages);
    return 0;
}

namespace fuzz {

void fail(const char* rule, const QString& detail)
{
    std::fprintf(stderr, "fuzz rule broken: %s %s\n", rule, qPrintable(detail));
    std::abort();
}

std::optional<QString> replyText(const uint8_t* data, size_t size)
{
    // The request layer's own decoding, with the codec its GET requests set.
    return platform::ResponseText{bytesOf(data, size), "GB18030"}.decoded();
}

// Makes a copy, so the result stays valid apart from libFuzzer's buffer.
QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Each pending value carries the number of containers around it. For a map holding a list of
// numbers, the map at 0 gives 1, the list at 1 gives 2, and the numbers add nothing, so the result
// is 2.
int depthOf(const QVariant& value)
{
    int deepest = 0;
    std::vector<std::pair<QVariant, int>> pending{{value, 0}};
    while (!pending.empty()) {
        // Taken out before the pop destroys it; the children pushed below may also move the
        // vector's storage.
        auto [v, depth] = std::move(pending.back());
        pending.pop_back();
        const int id = v.metaType().id();
        if (id == QMetaType::QVariantMap) {
            deepest = std::max(deepest, depth + 1);
            for (const QVariant& child : v.toMap())
                pending.emplace_back(child, depth + 1);
        } else if (id == QMetaType::QVariantList) {
            deepest = std::max(deepest, depth + 1);
            for (const QVariant& child : v.toList())
                pending.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

// 1 MiB for an entry, 4 MiB in total and 512 entries, so four entries of full size already use up
// the total.
platform::ArchiveLimits fuzzLimits()
{
    platform::ArchiveLimits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    limits.maxEntries = 512;
    return limits;
}

Sandbox& Sandbox::shared()
{
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox()
    // Memory-backed where there is one: every input is written and unpacked.
    : m_dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/qm-fuzz-XXXXXX")
                                                               : QDir::tempPath() + QStringLiteral("/qm-fuzz-XXXXXX"))
{
    if (!m_dir.isValid())
        fail("no sandbox folder");
}

QString Sandbox::archivePath() const
{
    return m_dir.filePath(QStringLiteral("input"));
}

QString Sandbox::outPath() const
{
    return m_dir.filePath(QStringLiteral("out"));
}

// Creates the folder on the first run and afterwards removes what the previous input unpacked, so
// that check() sees the work of one operation only.
void Sandbox::clearOut()
{
    QDir(outPath()).removeRecursively();
    if (!QDir().mkpath(outPath()))
        fail("cannot make the output folder");
}

// Has to come before run(), because check() expects the input file to be there. Truncating drops
// the tail of a longer earlier input, and the file is closed, and so flushed, on return.
void Sandbox::reset(const uint8_t* data, size_t size)
{
    QFile file(archivePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fail("cannot write the input");
}

void Sandbox::check(const char* operation) const
{
    // The default order is by name, so the expected list has "input" before "out". Hidden and
    // system entries are included, or a stray dot file or special file would go unnoticed.
    const QStringList top = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot);
    if (top != QStringList{QStringLiteral("input"), QStringLiteral("out")})
        fail(operation, QStringLiteral("wrote beside its folder: ") + top.join(QLatin1Char(' ')));
    const platform::ArchiveLimits limits = fuzzLimits();
    qint64 total = 0;
    QDirIterator it(outPath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links come first because isDir and isFile follow them: a link to a folder would
        // otherwise be skipped as a folder.
        if (info.isSymLink())
            fail(operation, QStringLiteral("made a link: ") + info.filePath());
        if (info.isDir())
            continue;
        if (!info.isFile())
            fail(operation, QStringLiteral("made a special file: ") + info.filePath());
        if (info.fileName().startsWith(QStringLiteral(".qmtmp-")))
            fail(operation, QStringLiteral("left a temporary file: ") + info.filePath());
        if (info.size() > limits.maxEntryBytes)
            fail(operation, QStringLiteral("wrote a file above the entry cap: ") + info.filePath());
        total += info.size();
    }
    // Reaching a cap exactly is allowed. Five files of 1 MiB each pass the entry check but fail
    // here, with 5 MiB against 4.
    if (total > limits.maxTotalBytes)
        fail(operation, QStringLiteral("wrote more than the total cap: %1").arg(total));
}

} // namespace fuzz
