// Benchmark of the add-on file engine: the folder scan over a synthetic
// AddOns tree, and update runs over the local test service. Prints figures;
// see README.md for how to run it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <curl/curl.h>
#include <sys/resource.h>

#include "engine/FileInfoCollecter.h"
#include "engine/FileUpdater.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "support/ArchiveBuilder.h"
#include "support/TestHttpServer.h"
#include "utility/FlintwellData.h"

namespace {

struct Options {
    int folders = 300;
    int files = 30000;
    int bigFiles = 4;
    int archives = 2000;
    int delayMs = 20;
    QList<int> widths = {5, 15};
    bool scan = true;
    bool update = true;
};

// Peak resident memory of the process so far, in MB.
double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return double(usage.ru_maxrss) / (1024.0 * 1024.0);  // bytes
#else
    return double(usage.ru_maxrss) / 1024.0;  // KB
#endif
}

// Fast reproducible filler: every file gets bytes of its own.
struct XorShift {
    quint64 s;
    explicit XorShift(quint64 seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    void fill(char* data, qint64 size)
    {
        qint64 i = 0;
        for (; i + 8 <= size; i += 8) {
            const quint64 v = next();
            memcpy(data + i, &v, 8);
        }
        for (; i < size; ++i)
            data[i] = char(next());
    }
};

bool writeRandomFile(const QString& path, qint64 size, quint64 seed, QByteArray& buffer)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    XorShift gen(seed);
    qint64 left = size;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, buffer.size());
        gen.fill(buffer.data(), n);
        if (f.write(buffer.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

struct Tree {
    qint64 files = 0;
    qint64 bytes = 0;
};

Tree buildAddOnsTree(const QString& addons, const Options& o)
{
    Tree t;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    XorShift sizes(42);
    for (int f = 0; f < o.folders; ++f)
        QDir().mkpath(QStringLiteral("%1/Addon%2/libs").arg(addons).arg(f, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < o.files; ++i) {
        const int folder = i % o.folders;
        const qint64 size = 1024 + qint64(sizes.next() % (63 * 1024 + 1));
        const QString p = QStringLiteral("%1/Addon%2/%3file%4.lua")
                              .arg(addons)
                              .arg(folder, 3, 10, QLatin1Char('0'))
                              .arg(i % 3 == 0 ? QStringLiteral("libs/") : QString())
                              .arg(i);
        if (!writeRandomFile(p, size, quint64(i) + 1, buffer)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(p));
            std::exit(1);
        }
        t.files++;
        t.bytes += size;
    }
    for (int i = 0; i < o.bigFiles; ++i) {
        const qint64 size = (10LL << 20) + qint64(sizes.next() % (10LL << 20));
        const QString p = QStringLiteral("%1/Addon%2/media%3.blp").arg(addons).arg(i, 3, 10, QLatin1Char('0')).arg(i);
        writeRandomFile(p, size, 1000000 + quint64(i), buffer);
        t.files++;
        t.bytes += size;
    }
    return t;
}

// Seconds a shell pipeline takes over the tree (a reference, not the product).
double timeCommand(const QString& pipeline, const QString& dir)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline, QStringLiteral("sh"), dir});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "reference command failed: %s\n", qPrintable(pipeline));
    return double(timer.nsecsElapsed()) / 1e9;
}

void benchScan(const QString& work, const Options& o)
{
    const QString addons = work + QStringLiteral("/scan-game/Interface/AddOns");
    QDir().mkpath(addons);
    std::printf("\n== (a) folder scan ==\n");
    QElapsedTimer build;
    build.start();
    const Tree tree = buildAddOnsTree(addons, o);
    std::printf("tree: %d folders, %lld files, %.1f MB, built in %.1f s\n", o.folders, tree.files,
                double(tree.bytes) / 1e6, double(build.elapsed()) / 1000.0);

    const QString md5sum = QStringLiteral("find \"$1\" -type f -print0 | xargs -0 md5sum >/dev/null");
    const QString cksum = QStringLiteral("find \"$1\" -type f -print0 | xargs -0 cksum >/dev/null");
    timeCommand(md5sum, addons);  // warm-up: every byte in the page cache for all that follows
    const double md5Seconds = timeCommand(md5sum, addons);
    const double ckSeconds = timeCommand(cksum, addons);

    const double rssBefore = peakRssMb();
    qint64 reports = 0;
    qint64 readable = 0;
    double lastProgress = 0;
    bool done = false;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    {
        auto collector = FileInfoCollecter::initWithDirectory(addons);
        collector->setCollectBlock([&](FileInfoCollecter& c, const std::shared_ptr<FileAttributes>& a, unsigned i) {
            // What a tab does per entry: a progress value and a look at the record.
            ++reports;
            lastProgress = double(i) / double(c.itemCount()) * 100.0;
            readable += a->md5Value() ? 1 : 0;
        });
        collector->setCompleteBlock([&](FileInfoCollecter&) {
            done = true;
            loop.quit();
        });
        collector->setFailedBlock([&](FileInfoCollecter&, const platform::FWError& e) {
            std::fprintf(stderr, "scan failed: %s\n", qPrintable(e.domain));
            loop.quit();
        });
        collector->start();
    }
    if (!done)
        loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("scan: %lld reports (%lld files read), %.2f s, %.0f files/s, %.0f MB/s, last progress %.1f\n",
                reports, readable, seconds, double(tree.files) / seconds, double(tree.bytes) / 1e6 / seconds,
                lastProgress);
    std::printf("peak RSS: %.1f MB before the scan, %.1f MB after\n", rssBefore, peakRssMb());
    std::printf("reference: md5sum %.2f s (%.0f MB/s), cksum %.2f s (%.0f MB/s); scan / md5sum = %.2f\n", md5Seconds,
                double(tree.bytes) / 1e6 / md5Seconds, ckSeconds, double(tree.bytes) / 1e6 / ckSeconds,
                seconds / md5Seconds);
}

struct UpdateFixture {
    testsupport::TestHttpServer server;
    struct Item {
        QString url, raw, rel, compress;
        std::optional<QString> md5;
        quint64 crc;
    };
    std::vector<Item> items;
};

void buildUpdateItems(UpdateFixture& fx, const QString& cacheRoot, const Options& o, int delayMs)
{
    XorShift sizes(7);
    QByteArray buffer(16 * 1024, Qt::Uninitialized);
    QTemporaryDir scratch;
    for (int i = 0; i < o.archives; ++i) {
        const QString rel = QStringLiteral("Bench%1/file%2.lua").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i);
        const qint64 size = 1024 + qint64(sizes.next() % (15 * 1024));
        XorShift(quint64(i) + 77).fill(buffer.data(), size);
        const QByteArray content(buffer.constData(), size);
        const bool sevenZip = i % 2 == 0;
        testsupport::ArchiveBuilder builder(sevenZip ? testsupport::ArchiveBuilder::Format::SevenZip
                                                     : testsupport::ArchiveBuilder::Format::Zip);
        builder.file(QStringLiteral("file%1.lua").arg(i), content);
        const QString tmp = scratch.filePath(QString::number(i));
        builder.write(tmp);
        const QString path = (sevenZip ? QStringLiteral("/wow/") : QStringLiteral("/bf/")) + rel
                             + (sevenZip ? QStringLiteral(".7z") : QStringLiteral(".z"));
        fx.server.serve(path, testsupport::readBytes(tmp), {.delayBeforeHeadersMs = delayMs});
        UpdateFixture::Item item;
        item.url = fx.server.url(path);
        item.rel = rel;
        if (sevenZip) {
            item.raw = cacheRoot + QStringLiteral("/Vovediz/") + rel + QStringLiteral(".7z");
            item.compress = QStringLiteral(".7z");
            item.crc = Flintwell::crc32Value(content);
        } else {
            item.raw = cacheRoot + QStringLiteral("/BigFoot/") + rel + QStringLiteral(".z");
            item.compress = QStringLiteral(".z");
            item.md5 = Flintwell::md5HexString(content);
            item.crc = 0;
        }
        fx.items.push_back(item);
    }
}

struct RunResult {
    double seconds = 0;
    int downloads = 0;
    int unpacks = 0;
    int failed = -1;
};

RunResult runUpdate(UpdateFixture& fx)
{
    RunResult result;
    FileUpdater updater;
    for (const auto& item : fx.items)
        updater.addItemWithUrl(QUrl(item.url), item.raw, item.rel, item.compress, item.md5, item.crc);
    QEventLoop loop;
    updater.setUpdateFileBlock([&](FileUpdater& u, const FileUpdater::FileItemInfoPtr&, FileUpdaterOperation step) {
        (void)u.progressValue();
        (step == FileUpdaterOperationDownload ? result.downloads : result.unpacks)++;
    });
    updater.setUpdateCompletedBlock([&](FileUpdater&, const std::optional<platform::FWError>&,
                                        const std::optional<FileUpdater::FileItemInfoList>& failed) {
        result.failed = failed ? int(failed->size()) : -1;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    updater.start();
    loop.exec();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// The same downloads through a bare queue of the HTTP client, without the
// updater: what the transport alone gives at this width.
double runClientAlone(UpdateFixture& fx, const QString& folder, int width)
{
    auto queue = platform::HttpQueue::create();
    queue->setMaxConcurrentOperationCount(width);
    int ended = 0;
    const int total = int(fx.items.size());
    QEventLoop loop;
    auto end = [&](const platform::HttpRequestPtr&) {
        if (++ended == total)
            loop.quit();
    };
    queue->setRequestDidFinishHook(end);
    queue->setRequestDidFailHook(end);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < total; ++i) {
        auto request = platform::HttpRequest::requestWithURL(QUrl(fx.items[size_t(i)].url));
        request->setDownloadDestinationPath(QStringLiteral("%1/%2").arg(folder).arg(i));
        queue->addOperation(request);
    }
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}

void benchUpdate(const QString& work, const Options& o)
{
    std::printf("\n== (b) update runs: %d small archives (half 7z, half ZIP), %d ms per reply ==\n", o.archives,
                o.delayMs);
    platform::UserDefaults::standardUserDefaults().setObject(work + QStringLiteral("/update-game"),
                                                             AppDelegate::kWowPathKey);
    QDir().mkpath(*AppDelegate::addonsPath());
    const QString cacheRoot = AppDelegate::cachePath() + QStringLiteral("/bench");
    UpdateFixture fx;
    QElapsedTimer build;
    build.start();
    buildUpdateItems(fx, cacheRoot, o, o.delayMs);
    std::printf("archives built in %.1f s\n", double(build.elapsed()) / 1000.0);
    for (const int width : o.widths) {
        platform::UserDefaults::standardUserDefaults().setInteger(width, AppDelegate::kMaxConcurrentCountKey);
        QDir(cacheRoot).removeRecursively();
        const QString bare = work + QStringLiteral("/client-alone");
        QDir().mkpath(bare);
        const double alone = runClientAlone(fx, bare, width);
        QDir(bare).removeRecursively();
        const RunResult cold = runUpdate(fx);
        const RunResult warm = runUpdate(fx);
        const double floor = double(o.archives) * o.delayMs / 1000.0 / width;
        std::printf("width %2d: downloads %.2f s (%.0f files/s, %d downloads, %d failed; delay floor %.2f s)\n", width,
                    cold.seconds, o.archives / cold.seconds, cold.downloads, cold.failed, floor);
        std::printf("          client alone %.2f s (%.0f files/s)\n", alone, o.archives / alone);
        std::printf("          all cached %.2f s (%.0f files/s, %d downloads, %d installs, %d failed)\n", warm.seconds,
                    o.archives / warm.seconds, warm.downloads, warm.unpacks, warm.failed);
    }
    std::printf("peak RSS: %.1f MB\n", peakRssMb());
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
    // Everything, the cache folder included, lives in one temporary folder.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/qm-engine-bench-XXXXXX"));
    if (!work.isValid())
        return 1;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("caches"))));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Benchmark of the folder scan and the file updater"));
        parser.addHelpOption();
        const QCommandLineOption files(QStringLiteral("files"), "Small files in the tree (30000).", "n", "30000");
        const QCommandLineOption folders(QStringLiteral("folders"), "Add-on folders (300).", "n", "300");
        const QCommandLineOption big(QStringLiteral("big"), "Files of 10-20 MB (4).", "n", "4");
        const QCommandLineOption archives(QStringLiteral("archives"), "Archives of an update run (2000).", "n", "2000");
        const QCommandLineOption delay(QStringLiteral("delay-ms"), "Delay per reply (20).", "ms", "20");
        const QCommandLineOption widths(QStringLiteral("widths"), "Queue widths, comma-separated (5,15).", "list", "5,15");
        const QCommandLineOption only(QStringLiteral("only"), "scan or update.", "part");
        const QCommandLineOption log(QStringLiteral("log"), "Keep the engine's log lines.");
        parser.addOptions({files, folders, big, archives, delay, widths, only, log});
        parser.process(app);
        Options o;
        o.files = qMax(1, parser.value(files).toInt());
        o.folders = qMax(1, parser.value(folders).toInt());
        o.bigFiles = qMax(0, parser.value(big).toInt());
        o.archives = qMax(1, parser.value(archives).toInt());
        o.delayMs = qMax(0, parser.value(delay).toInt());
        o.widths.clear();
        for (const QString& w : parser.value(widths).split(QLatin1Char(','), Qt::SkipEmptyParts))
            o.widths.append(qMax(1, w.toInt()));
        if (parser.isSet(only)) {
            o.scan = parser.value(only) == QLatin1String("scan");
            o.update = parser.value(only) == QLatin1String("update");
        }
        if (!parser.isSet(log))
            QLoggingCategory::setFilterRules(QStringLiteral("quillmoor.info=false"));
        platform::UserDefaults::setStorePath(work.filePath(QStringLiteral("defaults.json")));

        std::printf("engine_bench: %d cores (QThread::idealThreadCount)\n", QThread::idealThreadCount());
        if (o.scan)
            benchScan(work.path(), o);
        if (o.update)
            benchUpdate(work.path(), o);
        platform::beginShutdown();
        platform::UserDefaults::setStorePath(QString());
    }
    curl_global_cleanup();
    return rc;
}
