// Benchmark of the HTTP client and of update runs against curl: (a) bare
// client requests per second, (b) FileUpdater runs of small archives, each
// alternated with curl over the same addresses. See README.md.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "engine/FileUpdater.h"
#include "platform/ArchiveReader.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "support/ArchiveBuilder.h"
#include "support/TestHttpServer.h"
#include "utility/FlintwellData.h"

namespace {

// Filled by main from the command line. The parser there repeats these defaults as text, so a new
// default has to be changed in both places.
struct Options {
    int archives = 2000;
    int delayMs = 20;
    int rounds = 5;
    QList<int> clientWidths = {5, 15};
    QList<int> updateWidths = {5, 10, 15};
    bool client = true;
    bool update = true;
    bool trace = false;
    // Unset means the built-in servers are used. When set it carries no trailing "/", because
    // Service::url puts one in front of each path.
    std::optional<QString> base;
    QString curl = QStringLiteral("curl");
};

// ---------------------------------------------------------------- the archives

// Small deterministic archives: half 7z checked by CRC-32 (WowBox), half ZIP
// checked by MD5 (BigFoot), 1 to 16 KB of content each.
struct Archive {
    QString path;  // below the service's root, without a leading "/"
    QString rel;   // below AddOns
    QString compress;
    // The finished archive file as served, while md5 and crc below are taken over the unpacked
    // content.
    QByteArray bytes;
    // Set for ZIP archives; a 7z archive leaves it unset and carries crc instead.
    std::optional<QString> md5;
    quint64 crc = 0;
    bool sevenZip = false;
};

// A small repeatable generator: the same seed gives the same sequence in another run. The + 1
// turns seed 0 into state 1; a state of 0 would stay 0 through all three shifts.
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
};

// Archive i depends on i and the fixed seeds, not on count, so a smaller set equals the start of a
// larger one. That lets a run with --base compute checksums that fit the files an earlier run
// wrote with --write-archives, provided that run used at least as many archives.
std::vector<Archive> buildArchives(int count)
{
    std::vector<Archive> out;
    out.reserve(size_t(count));
    QTemporaryDir scratch;
    XorShift sizes(7);
    for (int i = 0; i < count; ++i) {
        Archive a;
        a.sevenZip = i % 2 == 0;
        // Spreads the files over 100 folders. For i = 205 this gives Bench005/file205.lua, and as
        // 205 is odd it becomes a ZIP at bf/Bench005/file205.lua.z.
        a.rel = QStringLiteral("Bench%1/file%2.lua").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i);
        // The remainder runs from 0 to 15359, so a size lies between 1024 and 16383 bytes.
        const qint64 size = 1024 + qint64(sizes.next() % (15 * 1024));
        QByteArray content(size, Qt::Uninitialized);
        // Each archive has its own seed, so contents differ from one another. Bytes this close to
        // random hardly compress, which keeps the archive about as large as its content.
        XorShift fill(quint64(i) + 77);
        for (qint64 k = 0; k < size; ++k)
            content[k] = char(fill.next());
        testsupport::ArchiveBuilder builder(a.sevenZip ? testsupport::ArchiveBuilder::Format::SevenZip
                                                       : testsupport::ArchiveBuilder::Format::Zip);
        builder.file(QStringLiteral("file%1.lua").arg(i), content);
        // The builder writes to a file, which is read back into memory below. The scratch folder
        // goes away on return; the archives live on in their bytes.
        const QString tmp = scratch.filePath(QString::number(i));
        builder.write(tmp);
        a.bytes = testsupport::readBytes(tmp);
        if (a.sevenZip) {
            a.path = QStringLiteral("wow/") + a.rel + QStringLiteral(".7z");
            a.compress = QStringLiteral(".7z");
            // Taken over the content rather than the archive, as is the MD5 below: the check
            // concerns the unpacked file.
            a.crc = Flintwell::crc32Value(content);
        } else {
            a.path = QStringLiteral("bf/") + a.rel + QStringLiteral(".z");
            a.compress = QStringLiteral(".z");
            a.md5 = Flintwell::md5HexString(content);
        }
        out.push_back(std::move(a));
    }
    return out;
}

// ---------------------------------------------------------------- services

struct Service {
    // Shown in the result lines; with --base it is the address itself.
    QString name;
    QString base;  // without a trailing "/"
    // Owns the built-in server, which has to outlive the runs that fetch from base. Null when
    // --base names an outside server.
    std::unique_ptr<testsupport::TestHttpServer> server;
    QString url(const Archive& a) const { return base + QLatin1Char('/') + a.path; }
};

// Registers every archive under its path before any run starts. The delay applies to each reply
// separately, so a run's time depends on how many requests overlap. The 64 threads lie well above
// the default widths, which end at 15.
std::unique_ptr<Service> builtInService(const QString& name, bool keepAlive, const std::vector<Archive>& archives,
                                        int delayMs)
{
    auto s = std::make_unique<Service>();
    s->name = name;
    s->server = std::make_unique<testsupport::TestHttpServer>(
        testsupport::ServerOptions{.keepAlive = keepAlive, .threads = 64});
    for (const Archive& a : archives)
        s->server->serve(QLatin1Char('/') + a.path, a.bytes, {.delayBeforeHeadersMs = delayMs});
    s->base = s->server->baseUrl();
    return s;
}

// ---------------------------------------------------------------- runs

// CPU seconds the whole process (the built-in service included) has used.
double cpuSeconds()
{
    // RUSAGE_SELF sums all threads of this process but leaves out child processes, so curl's own
    // CPU time is not in the figure. User and system time are added: 2 s and 500000 µs count as
    // 2.5 s.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// The bare client: every address through one queue of the given width, to
// files in `folder` (or kept in memory). Seconds from the first add to the
// last end hook; when and how each request started and ended.
struct ClientRun {
    double seconds = 0;
    double cpu = 0;
    // Counts requests that failed and those that finished with a status other than 200.
    int failed = 0;
    // Both lists are in the order of the events, so starts[i] and ends[i] may belong to different
    // requests.
    std::vector<double> starts, ends;  // s from the first add
};

// Needs at least one address: the loop is left from the end hook of the last request, so an empty
// list would wait forever. main keeps the number of archives at 1 or more. The hooks capture
// locals by reference and change them without a lock, so they have to run on this thread and
// before the function returns.
ClientRun runClient(const QStringList& urls, int width, const std::optional<QString>& folder)
{
    ClientRun run;
    auto queue = platform::HttpQueue::create();
    queue->setMaxConcurrentOperationCount(width);
    int ended = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    auto now = [&timer] { return double(timer.nsecsElapsed()) / 1e9; };
    auto end = [&](bool ok) {
        run.ends.push_back(now());
        if (!ok)
            ++run.failed;
        // Failed requests count as ended too; otherwise a single failure would keep the loop
        // running.
        if (++ended == urls.size())
            loop.quit();
    };
    queue->setRequestDidStartHook([&](const platform::HttpRequestPtr&) { run.starts.push_back(now()); });
    // A finished request is not yet a success: a 404, for example, arrives here with its status
    // and is counted as failed.
    queue->setRequestDidFinishHook([&](const platform::HttpRequestPtr& r) { end(r->responseStatusCode() == 200); });
    queue->setRequestDidFailHook([&](const platform::HttpRequestPtr&) { end(false); });
    const double cpuBefore = cpuSeconds();
    // Started before the first request is created, so the cost of building and queueing the
    // requests is part of the measured time.
    timer.start();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        auto request = platform::HttpRequest::requestWithURL(QUrl(urls[i]));
        // Files are named by their index in the list, as in runCurl, so both sides write the same
        // number of files into one flat folder.
        if (folder)
            request->setDownloadDestinationPath(QStringLiteral("%1/%2").arg(*folder).arg(i));
        queue->addOperation(request);
    }
    // The end hooks have to come from this loop: a quit() called before exec() has no effect, and
    // the loop would then not end.
    loop.exec();
    run.seconds = now();
    run.cpu = cpuSeconds() - cpuBefore;
    return run;
}

// curl --parallel over the same addresses, from a config file; to files in
// `folder` or to /dev/null. Seconds from the start of the process to its end.
double runCurl(const Options& o, const QStringList& urls, int width, const std::optional<QString>& folder,
               const QString& work, int* failed)
{
    // Thousands of addresses go into a file instead of the argument list. Each url line is
    // followed by its own output line, which is how curl pairs them.
    const QString config = work + QStringLiteral("/curl.cfg");
    {
        // The inner block closes the file, and so flushes it, before curl reads it. Writing it
        // happens before the timer starts and is not measured.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            f.write("url = \"" + urls[i].toUtf8() + "\"\n");
            f.write("output = \""
                    + (folder ? QStringLiteral("%1/%2").arg(*folder).arg(i).toUtf8() : QByteArray("/dev/null")) + "\"\n");
        }
    }
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    // --fail turns HTTP error replies into errors instead of saving their bodies.
    // --parallel-immediate makes curl open new connections at once rather than wait to see whether
    // one can be shared, so the width is reached early.
    curl.start(o.curl, {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                        QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
                        QStringLiteral("--parallel-max"), QString::number(width),
                        QStringLiteral("--config"), config});
    // -1 waits without a limit; the default of 30 seconds could cut off a slow run.
    curl.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Says whether the run failed, not how many files did: a run adds at most 1 to the caller's
    // count.
    if (failed)
        *failed = curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0 ? 0 : 1;
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
    return seconds;
}

struct UpdateResult {
    double seconds = 0;
    double cpu = 0;
    int downloads = 0;
    int unpacks = 0;
    int failed = -1;  // failed files; -1: no completion report with a list
    // Times (s from start) of each download's and each unpack's start report.
    std::vector<double> downloadStarts, unpackStarts;
};

// One FileUpdater run over all archives, ended by its completion report. It clears nothing itself:
// what the caller left below cacheRoot decides whether files are downloaded or taken from the
// cache, and benchUpdate uses this for its fresh and cached figures.
UpdateResult runUpdate(const std::vector<Archive>& archives, const Service& service, const QString& cacheRoot)
{
    UpdateResult result;
    FileUpdater updater;
    for (const Archive& a : archives) {
        // The cache path is built from folder, rel and compress, for example
        // /BigFoot/Bench005/file205.lua.z below cacheRoot. It has to be the same in both runs of a
        // round, or the second would not find the copies of the first.
        const QString folder = a.sevenZip ? QStringLiteral("/Vovediz/") : QStringLiteral("/BigFoot/");
        updater.addItemWithUrl(QUrl(service.url(a)), cacheRoot + folder + a.rel + a.compress, a.rel, a.compress, a.md5,
                               a.crc);
    }
    QEventLoop loop;
    QElapsedTimer timer;
    // Reads the progress at each report and drops the value, so the cost of computing it is part
    // of the measured time.
    updater.setUpdateFileBlock([&](FileUpdater& u, const FileUpdater::FileItemInfoPtr&, FileUpdaterOperation step) {
        (void)u.progressValue();
        const double at = double(timer.nsecsElapsed()) / 1e9;
        if (step == FileUpdaterOperationDownload) {
            ++result.downloads;
            result.downloadStarts.push_back(at);
        } else {
            // Every step other than a download is counted as an unpack.
            ++result.unpacks;
            result.unpackStarts.push_back(at);
        }
    });
    updater.setUpdateCompletedBlock([&](FileUpdater&, const std::optional<platform::FWError>&,
                                        const std::optional<FileUpdater::FileItemInfoList>& failed) {
        // An empty list gives 0, a report without a list gives -1. benchUpdate accepts 0 alone as
        // success.
        result.failed = failed ? int(failed->size()) : -1;
        loop.quit();
    });
    const double cpuBefore = cpuSeconds();
    timer.start();
    // Both blocks are set by now, and they refer to locals of this function. As in runClient, the
    // completion has to be reported from the loop below for its quit() to count.
    updater.start();
    loop.exec();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpu = cpuSeconds() - cpuBefore;
    return result;
}

// Keeps the order of the archives, so the index used as a file name means the same archive for the
// client and for curl.
QStringList urlsOf(const std::vector<Archive>& archives, const Service& service)
{
    QStringList urls;
    urls.reserve(qsizetype(archives.size()));
    for (const Archive& a : archives)
        urls.append(service.url(a));
    return urls;
}

// Deletes the folder with all its contents and creates it again empty. Pass it nothing but folders
// that belong to the benchmark. The callers do this before a run starts its timer, so the deletion
// is not measured.
void freshFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// Program and reference one after the other, the program first in even rounds.
void alternate(int round, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    if (round % 2) {
        theirs();
        ours();
    } else {
        ours();
        theirs();
    }
}

// ---------------------------------------------------------------- (a)

void benchClient(const Options& o, const std::vector<Archive>& archives, const Service& service, const QString& work)
{
    std::printf("\n== (a) client, no delay: %d requests against %s ==\n", int(archives.size()),
                qPrintable(service.name));
    std::printf("   each round runs the client and curl --parallel --parallel-max N (one process, a URL config\n"
                "   file) one after the other, alternating which goes first; medians over %d rounds (min–max)\n",
                o.rounds);
    // The list is built once, and both sides get the same addresses in the same order.
    const QStringList urls = urlsOf(archives, service);
    const QString dir = work + QStringLiteral("/client");
    // First with files on disk, then without: the client then keeps the replies in memory while
    // curl writes to /dev/null.
    for (const bool toFile : {true, false}) {
        for (const int width : o.clientWidths) {
            Samples ours, theirs;
            int failures = 0;
            for (int round = 0; round < o.rounds; ++round) {
                // The folder is emptied before either side runs, also in the memory rounds, so
                // neither overwrites files the other left.
                auto runOurs = [&] {
                    freshFolder(dir);
                    const ClientRun run = runClient(urls, width, toFile ? std::optional(dir) : std::nullopt);
                    ours.add(run.seconds);
                    failures += run.failed;
                };
                auto runTheirs = [&] {
                    freshFolder(dir);
                    int failed = 0;
                    theirs.add(runCurl(o, urls, width, toFile ? std::optional(dir) : std::nullopt, work, &failed));
                    failures += failed;
                };
                alternate(round, runOurs, runTheirs);
            }
            // Turns seconds into a rate: 2000 requests with a median of 0.5 s are 4000 req/s. In
            // the last column curl's time is divided by the client's, so 0.6 s against 0.5 s
            // prints 1.20, and more than 1 means the client is faster.
            const double n = double(urls.size());
            std::printf("%s width %2d: client %6.0f req/s %s | curl %6.0f req/s %s | client/curl %.2f%s\n",
                        toFile ? "files " : "memory", width, n / ours.median(), ours.text().constData(),
                        n / theirs.median(), theirs.text().constData(), theirs.median() / ours.median(),
                        failures ? "  (FAILURES)" : "");
        }
    }
    QDir(dir).removeRecursively();
}

// ---------------------------------------------------------------- (b)

// Where the time of one run goes: when the updater's downloads start and
// when their unpack steps start (each right after its download ended),
// beside the bare client's starts and ends over the same addresses.
void printTrace(const UpdateResult& r, const ClientRun& bare)
{
    // The value at fraction q of the sorted list, 0 for an empty one. With 2000 values q = 0.5
    // takes index 1000, and q = 1 would give 2000, which is cut to the last index, 1999. The list
    // is passed by value, so sorting leaves the caller's order alone.
    auto at = [](std::vector<double> v, double q) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    };
    // The five fractions match the columns of the heading printed below; change both together.
    auto pace = [&at](const char* what, const std::vector<double>& v) {
        std::printf("   %-28s %7.3f  %7.3f  %7.3f  %7.3f  %7.3f\n", what, at(v, 0), at(v, 0.25), at(v, 0.5),
                    at(v, 0.9), at(v, 1));
    };
    std::printf("   trace of round 1 (s from the start)  first     25%%      50%%      90%%      last\n");
    pace("updater: download starts", r.downloadStarts);
    pace("updater: unpack starts", r.unpackStarts);
    std::printf("   %-28s %7.3f   (CPU of the process, the service included: %.2f s)\n", "updater: completion",
                r.seconds, r.cpu);
    pace("client alone: starts", bare.starts);
    pace("client alone: ends", bare.ends);
    std::printf("   %-28s %7.3f   (CPU: %.2f s)\n", "client alone: last end", bare.seconds, bare.cpu);
    // The largest pauses between consecutive unpack starts.
    std::vector<double> v = r.unpackStarts;
    std::sort(v.begin(), v.end());
    // Each pair holds the length of a pause and the time it began. The length comes first because
    // the sort below compares it first. Starts at 0.10, 0.12 and 0.20 s give "80 ms at 0.120 s"
    // and then "20 ms at 0.100 s".
    std::vector<std::pair<double, double>> gaps;
    for (size_t i = 1; i < v.size(); ++i)
        gaps.push_back({v[i] - v[i - 1], v[i - 1]});
    std::sort(gaps.begin(), gaps.end(), std::greater<>());
    std::printf("   largest pauses between unpack starts:");
    for (size_t i = 0; i < std::min<size_t>(5, gaps.size()); ++i)
        std::printf(" %.0f ms at %.3f s;", gaps[i].first * 1000, gaps[i].second);
    std::printf("\n");
}

// Each round makes a fresh and a cached updater run and a bare client run, set against one curl
// run. A run's width reaches the updater through the user defaults, and the client and curl as an
// argument.
void benchUpdate(const Options& o, const std::vector<Archive>& archives, const std::vector<Service*>& services,
                 const QString& work)
{
    std::printf("\n== (b) update runs: %d small archives (half 7z, half ZIP)%s ==\n", int(archives.size()),
                o.base ? "" : qPrintable(QStringLiteral(", %1 ms per reply").arg(o.delayMs)));
    std::printf("   fresh: FileUpdater with an empty cache; curl: curl --parallel --parallel-max N to files;\n"
                "   cached: FileUpdater again with every cached copy valid. Medians over %d rounds (min–max)\n",
                o.rounds);
    // Has to come before addonsPath() is asked for: that folder is emptied in every round, so it
    // must lie in the benchmark's own game folder.
    platform::UserDefaults::standardUserDefaults().setObject(work + QStringLiteral("/update-game"),
                                                             AppDelegate::kWowPathKey);
    const QString addons = *AppDelegate::addonsPath();
    const QString cacheRoot = AppDelegate::cachePath() + QStringLiteral("/bench");
    const QString curlDir = work + QStringLiteral("/curl-out");
    for (Service* service : services) {
        const QStringList urls = urlsOf(archives, *service);
        for (const int width : o.updateWidths) {
            // runUpdate takes no width, so this setting has to be stored before the rounds of that
            // width begin.
            platform::UserDefaults::standardUserDefaults().setInteger(width, AppDelegate::kMaxConcurrentCountKey);
            Samples fresh, cached, theirs, alone;
            int failures = 0;
            UpdateResult traced;
            ClientRun tracedAlone;
            for (int round = 0; round < o.rounds; ++round) {
                auto runOurs = [&] {
                    // Without a cached copy or an installed file, the first run has to fetch and
                    // unpack everything. Neither folder is emptied before the second run, which
                    // relies on the cache the first one filled.
                    freshFolder(cacheRoot);
                    freshFolder(addons);
                    const UpdateResult cold = runUpdate(archives, *service, cacheRoot);
                    const UpdateResult warm = runUpdate(archives, *service, cacheRoot);
                    fresh.add(cold.seconds);
                    cached.add(warm.seconds);
                    // Each run that did not report an empty failure list adds 1, including one
                    // that ended with -1.
                    failures += (cold.failed == 0 ? 0 : 1) + (warm.failed == 0 ? 0 : 1);
                    // Also checks that the figures mean what they say: the fresh run must have
                    // started one download per archive and the cached run none. Otherwise the
                    // result line is marked with FAILURES.
                    failures += cold.downloads == int(archives.size()) && warm.downloads == 0 ? 0 : 1;
                    // Round 0 is the one printTrace calls round 1. Its fresh run and its bare
                    // client run are kept as a pair.
                    if (round == 0)
                        traced = cold;
                    // The same downloads through a bare queue: the transport's own pace.
                    freshFolder(curlDir);
                    const ClientRun bare = runClient(urls, width, curlDir);
                    alone.add(bare.seconds);
                    failures += bare.failed;
                    if (round == 0)
                        tracedAlone = bare;
                };
                auto runTheirs = [&] {
                    freshFolder(curlDir);
                    int failed = 0;
                    theirs.add(runCurl(o, urls, width, curlDir, work, &failed));
                    failures += failed;
                };
                alternate(round, runOurs, runTheirs);
            }
            // fresh/curl divides times, so more than 1 means the updater took longer than curl,
            // the other way round from the ratio in (a). A cached median of 0.4 s beside a fresh
            // one of 2.0 s prints 20.0%.
            std::printf("%-16s width %2d: fresh %s | curl %s | fresh/curl %.3f | cached %s = %.1f%% of fresh%s\n",
                        qPrintable(service->name), width, fresh.text().constData(), theirs.text().constData(),
                        fresh.median() / theirs.median(), cached.text().constData(),
                        100.0 * cached.median() / fresh.median(), failures ? "  (FAILURES)" : "");
            // The bare client uses the same addresses and width, so the distance between this
            // ratio and fresh/curl is what the updater adds to the plain transfer.
            std::printf("%-16s           client alone %s = %.3f of curl\n", "", alone.text().constData(),
                        alone.median() / theirs.median());
            if (o.trace)
                printTrace(traced, tracedAlone);
        }
    }
    QDir(curlDir).removeRecursively();
}

// Empty parts are skipped, and 0, negative numbers and words become 1: "5,,x" gives 5 and 1.
QList<int> widthList(const QString& text)
{
    QList<int> out;
    for (const QString& w : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(qMax(1, w.toInt()));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    // Everything, the cache folder included, lives in one temporary folder.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/qm-net-bench-XXXXXX"));
    if (!work.isValid())
        return 1;
    // Set before the application object exists and before any cache path is asked for, so the
    // cache lands in the temporary folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("caches"))));
    // Called before threads are started, as older libcurl builds require. The matching cleanup
    // comes after the block below, when the application object and the servers are gone.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Becomes 1 when an archive could not be written under --write-archives. Failed requests in a
    // benchmark show up in its printed line, not in the exit code.
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Benchmark of the HTTP client and of update runs against curl"));
        parser.addHelpOption();
        const QCommandLineOption archives(QStringLiteral("archives"), "Archives, and requests of (a) (2000).", "n", "2000");
        const QCommandLineOption delay(QStringLiteral("delay-ms"), "Delay per reply in (b) (20).", "ms", "20");
        const QCommandLineOption rounds(QStringLiteral("rounds"), "Rounds per figure (5).", "n", "5");
        const QCommandLineOption clientWidths(QStringLiteral("client-widths"), "Widths of (a) (5,15).", "list", "5,15");
        const QCommandLineOption updateWidths(QStringLiteral("update-widths"), "Widths of (b) (5,10,15).", "list",
                                              "5,10,15");
        const QCommandLineOption only(QStringLiteral("only"), "client or update.", "part");
        const QCommandLineOption service(QStringLiteral("service"),
                                         "Built-in service of (b): close (a connection per request), keep-alive "
                                         "or both (both).",
                                         "kind", "both");
        const QCommandLineOption base(QStringLiteral("base"),
                                      "Fetch from this server instead of the built-in one; it serves the files "
                                      "--write-archives writes.",
                                      "url");
        const QCommandLineOption write(QStringLiteral("write-archives"),
                                       "Write the archives below this folder (as a server would serve them) and end.",
                                       "folder");
        const QCommandLineOption curl(QStringLiteral("curl"), "The curl program (curl).", "path", "curl");
        const QCommandLineOption trace(QStringLiteral("trace"), "Where the time of an update run goes.");
        const QCommandLineOption log(QStringLiteral("log"), "Keep the program's log lines.");
        parser.addOptions({archives, delay, rounds, clientWidths, updateWidths, only, service, base, write, curl, trace,
                           log});
        // Ends the program itself on --help or an unknown option.
        parser.process(app);
        Options o;
        // Text that is not a number reads as 0 and is raised to 1 here. runClient needs at least
        // one address, and the medians need at least one round.
        o.archives = qMax(1, parser.value(archives).toInt());
        o.delayMs = qMax(0, parser.value(delay).toInt());
        o.rounds = qMax(1, parser.value(rounds).toInt());
        o.clientWidths = widthList(parser.value(clientWidths));
        o.updateWidths = widthList(parser.value(updateWidths));
        o.curl = parser.value(curl);
        o.trace = parser.isSet(trace);
        if (parser.isSet(base)) {
            o.base = parser.value(base);
            // Removes all trailing slashes, since Service::url adds its own.
            while (o.base->endsWith(QLatin1Char('/')))
                o.base->chop(1);
        }
        if (parser.isSet(only)) {
            // Each flag is true only for its own word, so naming one part switches the other off.
            o.client = parser.value(only) == QLatin1String("client");
            o.update = parser.value(only) == QLatin1String("update");
        }
        // Turns off the info lines of this category alone; its warnings still appear.
        if (!parser.isSet(log))
            QLoggingCategory::setFilterRules(QStringLiteral("quillmoor.info=false"));
        // Has to come before benchUpdate, which stores a game path and widths: they go to this
        // temporary file instead of the user's own settings.
        platform::UserDefaults::setStorePath(work.filePath(QStringLiteral("defaults.json")));

        std::printf("net_bench: %d cores (QThread::idealThreadCount); ", QThread::idealThreadCount());
        std::fflush(stdout);
        QProcess version;
        version.start(o.curl, {QStringLiteral("--version")});
        version.waitForFinished();
        std::printf("%s", version.readAllStandardOutput().split('\n').value(0).constData());
        std::printf("\n");
        QElapsedTimer build;
        build.start();
        const std::vector<Archive> set = buildArchives(o.archives);
        std::printf("%d archives built in %.1f s\n", o.archives, double(build.elapsed()) / 1000.0);

        // This mode writes the set and runs no benchmark. The paths below the folder are those
        // Service::url asks for, so a server with this folder as its root fits --base.
        if (parser.isSet(write)) {
            const QString root = parser.value(write);
            for (const Archive& a : set)
                if (!QDir().mkpath(QFileInfo(root + QLatin1Char('/') + a.path).absolutePath())
                    || !testsupport::writeBytes(root + QLatin1Char('/') + a.path, a.bytes))
                    rc = 1;
            std::printf("written below %s\n", qPrintable(root));
        } else {
            // Owns the services, while the other two variables point into it. The services sit
            // behind unique_ptr, so their addresses stay valid when the vector grows.
            std::vector<std::unique_ptr<Service>> held;
            std::vector<Service*> updateServices;
            Service* clientService = nullptr;
            // Both parts share the outside server, and --delay-ms has no effect on it.
            if (o.base) {
                held.push_back(std::make_unique<Service>());
                held.back()->name = *o.base;
                held.back()->base = *o.base;
                clientService = held.back().get();
                updateServices.push_back(held.back().get());
            } else {
                const QString kind = parser.value(service);
                if (o.client) {
                    // Part (a) gets its own server without a delay, so its figures show the cost
                    // of the client rather than waiting time.
                    held.push_back(builtInService(QStringLiteral("test service (no delay)"), false, set, 0));
                    clientService = held.back().get();
                }
                // The value "both" passes this test and the next one, so the service that closes
                // connections is measured first and the keep-alive one after it.
                if (o.update && kind != QLatin1String("keep-alive")) {
                    held.push_back(builtInService(QStringLiteral("test service"), false, set, o.delayMs));
                    updateServices.push_back(held.back().get());
                }
                if (o.update && kind != QLatin1String("close")) {
                    held.push_back(builtInService(QStringLiteral("keep-alive server"), true, set, o.delayMs));
                    updateServices.push_back(held.back().get());
                }
            }
            if (o.client && clientService)
                benchClient(o, set, *clientService, work.path());
            if (o.update)
                benchUpdate(o, set, updateServices, work.path());
        }
        // The services were destroyed with the block above, but the application object still
        // exists at this point.
        platform::beginShutdown();
        platform::UserDefaults::setStorePath(QString());
    }
    curl_global_cleanup();
    return rc;
}
