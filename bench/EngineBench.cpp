// Benchmark of the add-on file engine: the folder scan of an AddOns tree
// against md5sum run the same way over the same files, and the comparison of
// source lists with the scan result on the main thread. Prints figures; see
// README.md for how to run it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <vector>

#include "BenchSupport.h"
#include "engine/FileAttributes.h"
#include "engine/FileInfoCollecter.h"
#include "engine/FileUpdater.h"
#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/PathString.h"
#include "sources/bigfoot/BigFootFileList.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/common/FileListComparison.h"
#include "sources/wowbox/PluginCrcList.h"
#include "sources/wowbox/WowBoxViewController.h"

namespace {

// main overwrites the defaults from the command line and holds files, folders, rounds and
// zipEntries to at least 1. Later code relies on that: folders is a divisor in buildAddOnsTree,
// and one round guarantees that benchScan has a last scan to report.
struct Options {
    QString tree;  // an existing folder to scan; empty: a generated tree
    int folders = 300;
    int files = 30000;
    int bigFiles = 4;
    int rounds = 5;
    bool serial = true;
    bool scan = true;
    bool compare = true;
    bool zipDirectory = false;
    int zipEntries = 400000;
};

// ---------------------------------------------------------------- figures

void printSeconds(const Samples& s, double megabytes)
{
    // The rate is taken at the median time, with a megabyte of 1,000,000 bytes: 1000 MB in a
    // median of 0.5 s prints 2000 MB/s. The samples must not be empty, because median() answers 0
    // for them and is the divisor here.
    std::printf("  %-52s median %6.3f s  (min %6.3f, max %6.3f)  %6.0f MB/s\n", qPrintable(s.name), s.median(), s.min(),
                s.max(), megabytes / s.median());
}

void printMs(const Samples& s)
{
    std::printf("  %-52s median %7.2f ms (min %7.2f, max %7.2f)\n", qPrintable(s.name), s.median(), s.min(), s.max());
}

// Resident memory now and at its peak, in MB (Linux /proc; elsewhere the
// peak from getrusage and no current figure).
struct Memory {
    double current = 0;
    double peak = 0;
};

Memory memoryNow()
{
    Memory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Both labels are six characters long, so mid(6) leaves the padded number and its
            // unit. A line "VmRSS:   51200 kB" becomes "51200 kB", then 51200, and 51200 / 1024
            // gives 50 MB.
            if (line.startsWith("VmRSS:"))
                m.current = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            else if (line.startsWith("VmHWM:"))
                m.peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
        return m;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    // macOS reports ru_maxrss in bytes, Linux in kilobytes, hence one division more on this
    // branch.
    m.peak = double(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
    m.peak = double(usage.ru_maxrss) / 1024.0;
#endif
    return m;
}

// Starts a new peak (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeakMemory()
{
    // Where the file does not exist, the open fails and the peak stays that of the whole process
    // so far. The write is buffered and goes out at the latest when refs is destroyed on return,
    // so a caller may rely on the reset as soon as this function is back.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// ---------------------------------------------------------------- tree

// Fast reproducible filler: every file gets bytes of its own.
struct XorShift {
    quint64 s;
    // Multiplying by an odd constant modulo 2^64 maps different seeds to different states. The
    // added 1 gives seed 0 a state other than zero; a zero state would stay zero through every
    // shift and XOR, and the filler would be all zero bytes.
    explicit XorShift(quint64 seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    quint64 next()
    {
        // Each of the three steps can be undone, so a nonzero state stays nonzero. Starting from
        // 1, the state goes to 8193, then 8257, then 1082269761, which is the value returned.
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    void fill(char* data, qint64 size)
    {
        qint64 i = 0;
        // Whole words are copied with memcpy, so data needs no 8-byte alignment. The tail spends a
        // full draw on each remaining byte: 20 bytes take two draws for the first 16 and four for
        // the rest.
        for (; i + 8 <= size; i += 8) {
            const quint64 v = next();
            memcpy(data + i, &v, 8);
        }
        for (; i < size; ++i)
            data[i] = char(next());
    }
};

// Writes the file in pieces no larger than the buffer, with one generator running on across them,
// so equal size, seed and buffer size give equal content. The buffer is scratch space shared
// between calls and must not be empty: n would be 0 and left would never shrink. With a 1 MiB
// buffer, a file of 2.5 MiB takes three writes. A size of 0 leaves an empty file and returns true.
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

// 300 add-on folders with a "libs" folder each, small files of 1 to 64 KB
// spread over them, and a few files of 10 to 20 MB: about 1 GB in all.
void buildAddOnsTree(const QString& addons, const Options& o)
{
    // May stay uninitialized, because writeRandomFile fills the part it is about to write before
    // each write.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same sizes on every run with the same options. Small and big files
    // draw from this one sequence, so changing the number of small files also changes the sizes of
    // the big ones.
    XorShift sizes(42);
    for (int f = 0; f < o.folders; ++f)
        QDir().mkpath(QStringLiteral("%1/Addon%2/libs").arg(addons).arg(f, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < o.files; ++i) {
        // Files go round the folders in turn, and every third one goes into libs. With 300
        // folders, a multiple of 3, file 303 lands in Addon003/libs and file 304 directly in
        // Addon004; each folder then has its small files either all in libs or all outside it.
        const int folder = i % o.folders;
        // The remainder runs from 0 to 64512, so sizes run from 1024 to 65536 bytes, both ends
        // included.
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
    }
    for (int i = 0; i < o.bigFiles; ++i) {
        // The size is 10 MiB plus a remainder below 10 MiB, so it stays just under 20 MiB. The
        // seeds start at 1000000 while the small files use 1 up to their count, which keeps the
        // two sets of contents apart as long as there are fewer than a million small files.
        const qint64 size = (10LL << 20) + qint64(sizes.next() % (10LL << 20));
        const QString p = QStringLiteral("%1/Addon%2/media%3.blp").arg(addons).arg(i, 3, 10, QLatin1Char('0')).arg(i);
        writeRandomFile(p, size, 1000000 + quint64(i), buffer);
    }
}

// ---------------------------------------------------------------- scan

// Seconds a shell pipeline takes over the folder (a reference, not the
// program); the folder is "$1".
double timeCommand(const QString& pipeline, const QString& dir)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    // After the pipeline, "sh" becomes $0 and the folder $1. The folder name is thus handed over
    // as an argument and not pasted into the script, so spaces or quotes in it are not parsed by
    // the shell. The measured time includes starting the shell.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline, QStringLiteral("sh"), dir});
    // -1 lifts QProcess's default limit of 30 seconds, which a slow one-process reference could
    // exceed.
    p.waitForFinished(-1);
    // The exit code of a pipeline is that of its last command, here xargs. A failure is only
    // reported on stderr; the time is returned all the same and enters the samples.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "reference command failed: %s\n", qPrintable(pipeline));
    return double(timer.nsecsElapsed()) / 1e9;
}

struct ScanRun {
    double seconds = 0;
    double longestStallMs = 0;  // longest gap between two ticks of a 1 ms timer
    // Counts every call of the collect block, while files and bytes below take in just the entries
    // that came back with an MD5.
    qint64 reports = 0;
    qint64 files = 0;
    qint64 bytes = 0;
    // Stays empty when the scan failed; seconds is then still 0.
    std::optional<FileAttributesMap> result;
};

// One scan as a tab runs it: progress computed for every entry, the status
// text made once per frame (16 ms); a 1 ms timer on the same thread shows how
// long the main thread was kept from its other events.
ScanRun runScan(const QString& folder)
{
    ScanRun run;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 lastFrame = -1;
    double progress = 0;
    QString status;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    // The gap is measured from the previous tick, and the first one from the clock's start, since
    // lastTick begins at 0. Time spent inside collector->start() therefore counts towards the
    // stall.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    bool done = false;
    {
        // The blocks capture locals of runScan by reference. The collector's handle is dropped at
        // the end of this scope, before the event loop runs, so these locals, and not ones
        // declared inside the scope, are what the blocks may use.
        auto collector = FileInfoCollecter::initWithDirectory(folder);
        collector->setCollectBlock([&](FileInfoCollecter& c, const std::shared_ptr<FileAttributes>& a, unsigned i) {
            ++run.reports;
            progress = float(i) / float(c.itemCount()) * 100.0f;
            const qint64 now = clock.nsecsElapsed();
            // The -1 start value lets the first report make a text at once. After that 16 ms must
            // have passed since the last text: reports at 1, 9 and 18 ms make texts at 1 and 18.
            if (lastFrame < 0 || now - lastFrame >= 16'000'000) {
                lastFrame = now;
                status = QStringLiteral("正在扫描本地插件:%1").arg(platform::path::lastPathComponent(*a->path()));
            }
        });
        collector->setCompleteBlock([&](FileInfoCollecter& c) {
            // The time is taken before collections() is fetched, so handing over the result is not
            // part of the scan's figure.
            run.seconds = double(clock.nsecsElapsed()) / 1e9;
            run.result = c.collections();
            done = true;
            loop.quit();
        });
        collector->setFailedBlock([&](FileInfoCollecter&, const platform::FWError& e) {
            std::fprintf(stderr, "scan failed: %s\n", qPrintable(e.domain));
            loop.quit();
        });
        // The clock has to run before the timer and the collector start, because the tick and the
        // blocks read it.
        clock.start();
        heartbeat.start();
        collector->start();
    }
    // A completion reported from within start() comes before the loop runs, when quit() has no
    // effect. Entering the loop after that would wait for an end that has already come.
    if (!done)
        loop.exec();
    heartbeat.stop();
    // The gap up to the end report counts as well.
    run.longestStallMs = std::max(run.longestStallMs, double(clock.nsecsElapsed() - lastTick) / 1e6);
    if (run.result) {
        // Runs after both the scan time and the longest stall are fixed, so looking up the file
        // sizes distorts neither.
        for (const auto& record : *run.result) {
            if (record && record->md5Value()) {
                ++run.files;
                run.bytes += QFileInfo(*record->path()).size();
            }
        }
    }
    return run;
}

// Collects the program's scan and its references as closures in one list, runs them in rotation
// and prints their figures. The result of the last program scan is returned for the comparison; it
// is empty if that scan failed.
std::optional<FileAttributesMap> benchScan(const QString& folder, const Options& o)
{
    const int cores = QThread::idealThreadCount();
    const int readers = FileInfoCollecter::readerCount();
    std::printf("\n== (a) folder scan of %s ==\n", qPrintable(folder));
    // One md5sum process per 200 files, as many at once as asked.
    const auto parallel = [](int n) {
        // Names are passed on separated by zero bytes, so blanks and line breaks in file names do
        // not split them.
        return QStringLiteral("find \"$1\" -type f -print0 | xargs -0 -n 200 -P %1 md5sum >/dev/null").arg(n);
    };
    // The warm-up brings every byte into the page cache for all that follows.
    timeCommand(parallel(cores), folder);

    struct Measure {
        Samples samples;
        std::function<double()> run;
    };
    // Index 0 must stay the program's own scan, because the ratios below divide by position. The
    // closures refer to locals of this function and must not be kept beyond it.
    std::vector<Measure> measures;
    std::vector<ScanRun> scans;
    std::optional<FileAttributesMap> lastResult;
    Memory before = memoryNow();
    double peakGrowth = 0;
    measures.push_back({{QStringLiteral("program: FileInfoCollecter (%1 readers)").arg(readers), {}}, [&] {
                            // Only one result is kept at a time, as a tab keeps it.
                            lastResult.reset();
                            // The order matters: the former result is released first, then the
                            // peak is reset, then the starting level is read. Otherwise the old
                            // result would count into the start level and hide part of the scan's
                            // growth.
                            resetPeakMemory();
                            const Memory start = memoryNow();
                            ScanRun run = runScan(folder);
                            peakGrowth = std::max(peakGrowth, memoryNow().peak - start.current);
                            lastResult = std::move(run.result);
                            // Moving from an optional leaves it engaged with a moved-from map
                            // inside; the reset empties it, so scans stores just the figures of
                            // each round.
                            run.result.reset();
                            scans.push_back(std::move(run));
                            return scans.back().seconds;
                        }});
    measures.push_back({{QStringLiteral("xargs -0 -n 200 -P %1 md5sum (readers)").arg(readers), {}},
                        [&] { return timeCommand(parallel(readers), folder); }});
    // With as many readers as cores this row would repeat the one before it and is left out.
    if (readers != cores)
        measures.push_back({{QStringLiteral("xargs -0 -n 200 -P %1 md5sum (cores)").arg(cores), {}},
                            [&] { return timeCommand(parallel(cores), folder); }});
    // Has to be taken before the one-process references are added. It is 2 when readers and cores
    // differ and 1 when they are equal, where the readers row serves as the cores row too.
    const size_t coresIndex = measures.size() - 1;
    if (o.serial) {
        measures.push_back({{QStringLiteral("xargs -0 md5sum (one process)"), {}}, [&] {
                                return timeCommand(
                                    QStringLiteral("find \"$1\" -type f -print0 | xargs -0 md5sum >/dev/null"), folder);
                            }});
        measures.push_back({{QStringLiteral("xargs -0 cksum (one process; another checksum)"), {}}, [&] {
                                return timeCommand(
                                    QStringLiteral("find \"$1\" -type f -print0 | xargs -0 cksum >/dev/null"), folder);
                            }});
    }
    // Program and references take turns, each round starting one further on,
    // so that no measurement always follows the same one.
    for (int r = 0; r < o.rounds; ++r)
        for (size_t k = 0; k < measures.size(); ++k) {
            // With five measurements, round 0 runs 0 1 2 3 4 and round 1 runs 1 2 3 4 0. Each one
            // still runs exactly once per round, so its value at index r belongs to round r
            // whatever the order.
            Measure& m = measures[(k + size_t(r)) % measures.size()];
            m.samples.values.push_back(m.run());
        }

    // Entry counts and megabytes come from the last program scan, and that one size is used for
    // the MB/s of every row.
    const ScanRun& last = scans.back();
    const double mb = double(last.bytes) / 1e6;
    std::printf("tree: %lld entries, %lld files read, %.1f MB; %d rounds, %d cores\n", qlonglong(last.reports),
                qlonglong(last.files), mb, o.rounds, cores);
    for (const Measure& m : measures)
        printSeconds(m.samples, mb);
    Samples stalls{QStringLiteral("program: longest main-thread stall"), {}};
    for (const ScanRun& s : scans)
        stalls.values.push_back(s.longestStallMs);
    printMs(stalls);
    std::vector<double> ratios;
    // Each ratio pairs two times from the same round, so a slow phase of the machine weighs on
    // both. This is not the ratio of the medians: with program times 1.2, 1.0, 2.2 and reference
    // times 1.0, 1.0, 2.0 the ratios are 1.2, 1.0, 1.1 with median 1.1, while the medians 1.2 and
    // 1.0 would give 1.2.
    for (int r = 0; r < o.rounds; ++r)
        ratios.push_back(measures[0].samples.values[size_t(r)] / measures[coresIndex].samples.values[size_t(r)]);
    const Samples ratio{QString(), ratios};
    std::printf("  program / %s: %.2f (median of the rounds' ratios; min %.2f, max %.2f; target <= 1.3)\n",
                qPrintable(measures[coresIndex].samples.name), ratio.median(), ratio.min(), ratio.max());
    std::printf("  memory: %.1f MB resident before the first scan, peak growth during a scan +%.1f MB (target <= +32), "
                "%.1f MB resident now\n",
                before.current, peakGrowth, memoryNow().current);
    return lastResult;
}

// ---------------------------------------------------------------- comparison

// Source lists made from a scan result: every file below an add-on folder,
// with its checksum as the scan found it (all up to date) or another one
// (all changed). Paths carry "\" as the documents write them.
struct Lists {
    std::shared_ptr<BigFootFileList> bigFootSame, bigFootChanged;
    std::shared_ptr<PluginCrcList> crcSame, crcChanged;
    // Each file is counted once, although it appears in all four lists.
    int files = 0;
};

Lists makeLists(const FileAttributesMap& scan)
{
    QMap<QString, QList<std::pair<QString, std::shared_ptr<FileAttributes>>>> byFolder;
    for (auto it = scan.constBegin(); it != scan.constEnd(); ++it) {
        // The key is split at its first slash: "Addon003/libs/file3.lua" gives the folder
        // "Addon003" and the path "libs\file3.lua". Keys without a slash or starting with one, and
        // records without an MD5, are left out.
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash <= 0 || !it.value() || !it.value()->md5Value())
            continue;
        byFolder[it.key().left(slash)].append({it.key().mid(slash + 1).replace(QLatin1Char('/'), QLatin1Char('\\')), it.value()});
    }
    Lists lists;
    QVariantList bfSame, bfChanged, crcSame, crcChanged;
    for (auto it = byFolder.constBegin(); it != byFolder.constEnd(); ++it) {
        QVariantList fSame, fChanged, cSame, cChanged;
        for (const auto& [path, record] : it.value()) {
            fSame.append(QVariantMap{{"path", path}, {"checksum", record->md5Value()->toUpper()}});
            fChanged.append(QVariantMap{{"path", path}, {"checksum", QString(32, QLatin1Char('0'))}});
            cSame.append(QVariantMap{{"file", path}, {"CrcVal", record->crcValue()}});
            // Flipping the lowest bit is certain to give a different value from the scanned one,
            // for instance 0x10 becomes 0x11.
            cChanged.append(QVariantMap{{"file", path}, {"CrcVal", record->crcValue() ^ 1u}});
            ++lists.files;
        }
        const QVariantMap addOn{{"name", it.key()}, {"Title-zhCN", it.key()}};
        // Both copies share name and title and part ways at the insert, so the two lists differ in
        // their files alone.
        QVariantMap a = addOn, b = addOn;
        a.insert("File", fSame);
        b.insert("File", fChanged);
        bfSame.append(a);
        bfChanged.append(b);
        crcSame.append(QVariantMap{{"folder", it.key()}, {"files", cSame}});
        crcChanged.append(QVariantMap{{"folder", it.key()}, {"files", cChanged}});
    }
    // The maps use the names the documents use (AddOn, File, path, checksum, and Crc32, folder,
    // files, file, CrcVal), so the models are filled without any XML or JSON text being parsed.
    lists.bigFootSame = BaseJSONModel::initWithDictionary<BigFootFileList>(QVariantMap{{"AddOn", bfSame}});
    lists.bigFootChanged = BaseJSONModel::initWithDictionary<BigFootFileList>(QVariantMap{{"AddOn", bfChanged}});
    lists.crcSame = BaseJSONModel::initWithDictionary<PluginCrcList>(QVariantMap{{"Crc32", crcSame}});
    lists.crcChanged = BaseJSONModel::initWithDictionary<PluginCrcList>(QVariantMap{{"Crc32", crcChanged}});
    return lists;
}

// CPU time of the calling thread, in ms: beside the wall-clock figure it
// shows what a busy machine added by keeping the thread waiting.
double threadCpuMs()
{
    // This clock counts the calling thread alone, so both readings of a difference must come from
    // the same thread. A reading of 2 s and 500,000 ns becomes 2000.5 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The tab's comparison on this (the main) thread: the walk over the list
// into a new run; then, apart, the time it takes to drop that run.
void timeComparison(const QString& name, const FileAttributesMap& scan, const QString& addons, const QString& work,
                    const QString& suffix, int runs, const std::function<void(tabs::FileListComparison&)>& walk)
{
    Samples compare{name, {}}, cpu{QStringLiteral("  its CPU time"), {}}, drop{QStringLiteral("  then dropping the run"), {}};
    int found = 0;
    // isIgnored below refers to this list, so it has to outlive each comparison. No folder of a
    // generated tree has this name, so the lookup is made there without leaving anything out.
    const QStringList ignored{QStringLiteral("NotInTheList")};
    for (int r = 0; r < runs; ++r) {
        // A new run per round keeps what one comparison found from carrying over into the next.
        auto run = std::make_unique<FileUpdater>();
        tabs::FileListComparison::Rule rule;
        rule.addonsPath = addons;
        rule.workPath = work;
        rule.fileBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1/Interface/3.1/Interface/AddOns/"));
        rule.suffix = suffix;
        rule.isIgnored = [&ignored](const QString& key) { return ignored.contains(key); };
        QElapsedTimer timer;
        // The wall clock spans the CPU reading and the comparison's construction as well as the
        // walk. A wall time of 40 ms beside 25 ms of CPU time means the thread was off the
        // processor for about 15 ms.
        timer.start();
        const double cpuStart = threadCpuMs();
        tabs::FileListComparison comparison(scan, *run, rule);
        walk(comparison);
        compare.values.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.values.push_back(threadCpuMs() - cpuStart);
        // Taken before the run is dropped: comparison was built on *run and must not be queried
        // after the reset below.
        found = comparison.foundCount();
        timer.restart();
        run.reset();
        drop.values.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A large run is freed in slices between events: let them run
        // before the next round is timed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    // The count is known only after the rounds, so the row gets its full name here.
    compare.name = QStringLiteral("%1 (%2 found)").arg(name).arg(found);
    printMs(compare);
    printMs(cpu);
    printMs(drop);
}

void benchComparison(const FileAttributesMap& scan, const QString& addons, const QString& work, const Options& o)
{
    const Lists lists = makeLists(scan);
    // At least seven runs: 5 rounds become 7, while 10 stay 10.
    const int runs = std::max(o.rounds, 7);
    std::printf("\n== (b) comparison of %d listed files with a scan of %lld entries, %d runs, main thread ==\n",
                lists.files, qlonglong(scan.size()), runs);
    // Wraps a source's own walk in the one signature timeComparison takes. The returned closure
    // holds the list by shared pointer, so the list lives as long as the closure does.
    const auto bigFoot = [](const std::shared_ptr<BigFootFileList>& list) {
        return [list](tabs::FileListComparison& c) { BigfootViewController::walkFileList(*list, c); };
    };
    const auto wowBox = [](const std::shared_ptr<PluginCrcList>& list) {
        return [list](tabs::FileListComparison& c) { WowBoxViewController::walkCrcList(*list, c); };
    };
    timeComparison(QStringLiteral("BigFoot by MD5, all up to date (target <= 30)"), scan, addons, work + "/BigFoot",
                   ".z", runs, bigFoot(lists.bigFootSame));
    timeComparison(QStringLiteral("BigFoot by MD5, all changed (target <= 60)"), scan, addons, work + "/BigFoot", ".z",
                   runs, bigFoot(lists.bigFootChanged));
    timeComparison(QStringLiteral("WowBox by CRC-32, all up to date"), scan, addons, work + "/Vovediz", ".7z", runs,
                   wowBox(lists.crcSame));
    timeComparison(QStringLiteral("WowBox by CRC-32, all changed"), scan, addons, work + "/Vovediz", ".7z", runs,
                   wowBox(lists.crcChanged));
}

// ---------------------------------------------------------------- ZIP directory

// A ZIP of that many empty stored files, written through libarchive.
bool writeManyEntryZip(const QString& path, int entries)
{
    // libarchive needs the format and its options set before the file is opened, and headers can
    // be written only after that.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    archive_entry* e = archive_entry_new();
    // The first header that cannot be written ends the loop, and ok carries the failure to the
    // return value.
    for (int i = 0; ok && i < entries; ++i) {
        // One entry object serves all files; clearing it drops the former file's fields before new
        // ones are set.
        archive_entry_clear(e);
        // Every 1000 files share a folder, so entry 1234 becomes AddOns/A1/f1234.lua.
        archive_entry_set_pathname(e, qPrintable(QStringLiteral("AddOns/A%1/f%2.lua").arg(i / 1000).arg(i)));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // With a size of 0, no data has to follow the header.
        archive_entry_set_size(e, 0);
        ok = archive_write_header(a, e) == ARCHIVE_OK;
    }
    archive_entry_free(e);
    // The close stands before the && so that it runs even after a failed header, while the earlier
    // failure is still kept. Closing writes the ZIP's central directory, so a failure here means
    // the archive is incomplete.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// How far the resident memory rises while the first entry of a ZIP with
// many entries is unpacked: with the caps (refused by its directory before
// libarchive opens it) and with caps raised past it (libarchive reads the
// whole directory, as every first-entry unpack did before the check).
void benchZipDirectory(const QString& work, const Options& o)
{
    const QString zip = work + QStringLiteral("/many-entries.zip");
    if (!writeManyEntryZip(zip, o.zipEntries)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(zip));
        return;
    }
    std::printf("\n== (c) first ZIP entry of an archive of %d entries (%.1f MB) ==\n", o.zipEntries,
                double(QFileInfo(zip).size()) / (1024.0 * 1024.0));
    // Starts as a copy of the current limits, so apart from the two fields raised below the same
    // limits hold in both passes.
    platform::ArchiveLimits raised = platform::ArchiveReader::limits();
    raised.maxEntries = std::numeric_limits<int>::max();
    raised.maxDirectoryBytes = std::numeric_limits<qint64>::max();
    for (const bool capped : {true, false}) {
        Samples rise{capped ? QStringLiteral("with the caps: peak memory rise")
                            : QStringLiteral("caps raised past it: peak memory rise"), {}};
        Samples time{capped ? QStringLiteral("with the caps: time") : QStringLiteral("caps raised past it: time"), {}};
        // ok and error are overwritten by each round, so the line printed after the loop tells the
        // outcome of the last one.
        bool ok = false;
        platform::FWError error;
        for (int round = 0; round < o.rounds; ++round) {
#if defined(__GLIBC__)
            // What the round before freed goes back to the system, so each
            // round's rise is its own.
            malloc_trim(0);
#endif
            // The level before is read first and the peak reset after it; the rise is the new peak
            // less this level.
            const Memory before = memoryNow();
            resetPeakMemory();
            QElapsedTimer clock;
            clock.start();
            ok = platform::ArchiveReader::extractFirstZipEntry(
                zip, work + QStringLiteral("/first-entry"), nullptr, &error,
                capped ? platform::ArchiveReader::limits() : raised);
            // The clock is read before memoryNow(), which keeps reading the memory figures out of
            // the time.
            time.add(double(clock.nsecsElapsed()) / 1e6);
            rise.add(memoryNow().peak - before.current);
        }
        std::printf("  %s: %s\n", capped ? "with the caps" : "caps raised",
                    ok ? "unpacked" : qPrintable(error.userInfo.value(QStringLiteral("reason")).toString()));
        std::printf("  %-52s median %7.1f MB (min %7.1f, max %7.1f)\n", qPrintable(rise.name), rise.median(), rise.min(),
                    rise.max());
        printMs(time);
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    // A generated tree lives in one temporary folder, removed at the end.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/qm-engine-bench-XXXXXX"));
    if (!work.isValid())
        return 1;
    {
        // app lives in this inner block so that it is destroyed before work, whose destructor
        // removes the temporary folder. The returns inside the block keep the same order.
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("Benchmark of the folder scan and the list comparison"));
        parser.addHelpOption();
        const QCommandLineOption tree(QStringLiteral("tree"), "Scan this existing folder instead of a generated tree.",
                                      "dir");
        const QCommandLineOption files(QStringLiteral("files"), "Small files in the generated tree (30000).", "n",
                                       "30000");
        const QCommandLineOption folders(QStringLiteral("folders"), "Add-on folders in the generated tree (300).", "n",
                                         "300");
        const QCommandLineOption big(QStringLiteral("big"), "Files of 10-20 MB in the generated tree (4).", "n", "4");
        const QCommandLineOption rounds(QStringLiteral("rounds"), "Rounds of program and references (5).", "n", "5");
        const QCommandLineOption noSerial(QStringLiteral("no-serial"), "Leave out the one-process references.");
        const QCommandLineOption only(QStringLiteral("only"),
                                      "scan, compare (still scans once) or zip-directory (not part of the default run).",
                                      "part");
        const QCommandLineOption zipEntries(QStringLiteral("zip-entries"), "Entries of the zip-directory archive (400000).",
                                            "n", "400000");
        const QCommandLineOption log(QStringLiteral("log"), "Keep the engine's log lines.");
        parser.addOptions({tree, files, folders, big, rounds, noSerial, only, zipEntries, log});
        // Handles --help and unknown options by ending the process, so the lines below see parsed
        // options.
        parser.process(app);
        Options o;
        o.tree = parser.value(tree);
        // toInt() answers 0 for text that is no number, so "--files abc" runs with 1 file and
        // "--big abc" with none.
        o.files = qMax(1, parser.value(files).toInt());
        o.folders = qMax(1, parser.value(folders).toInt());
        o.bigFiles = qMax(0, parser.value(big).toInt());
        o.rounds = qMax(1, parser.value(rounds).toInt());
        o.serial = !parser.isSet(noSerial);
        // Without --only the defaults stay and both scan and compare run. With it, all three flags
        // are set anew from the one word, so no more than one of them is true.
        if (parser.isSet(only)) {
            o.scan = parser.value(only) == QLatin1String("scan");
            o.compare = parser.value(only) == QLatin1String("compare");
            o.zipDirectory = parser.value(only) == QLatin1String("zip-directory");
        }
        o.zipEntries = qMax(1, parser.value(zipEntries).toInt());
        // This part needs no add-on tree, so it leaves before one is generated or scanned.
        if (o.zipDirectory) {
            benchZipDirectory(work.path(), o);
            platform::beginShutdown();
            return 0;
        }
        if (!parser.isSet(log))
            QLoggingCategory::setFilterRules(QStringLiteral("quillmoor.info=false"));

        std::printf("engine_bench: %d cores (QThread::idealThreadCount), %d scan readers\n",
                    QThread::idealThreadCount(), FileInfoCollecter::readerCount());
        QString folder = o.tree;
        if (folder.isEmpty()) {
            // Placed inside work, so the generated tree goes away with it, while a folder given by
            // --tree lies outside and is not removed.
            folder = work.filePath(QStringLiteral("game/Interface/AddOns"));
            QDir().mkpath(folder);
            QElapsedTimer build;
            build.start();
            buildAddOnsTree(folder, o);
            std::printf("generated tree: %d folders, %d files of 1-64 KB, %d of 10-20 MB, in %.1f s\n", o.folders,
                        o.files, o.bigFiles, double(build.elapsed()) / 1000.0);
        } else if (!QFileInfo(folder).isDir()) {
            std::fprintf(stderr, "no folder at %s\n", qPrintable(folder));
            return 1;
        }
        std::optional<FileAttributesMap> scan;
        if (o.scan) {
            scan = benchScan(folder, o);
        } else {
            // The comparison needs a scan result but no scan figures, so one run without warm-up
            // or references is enough.
            scan = runScan(folder).result;
        }
        // A failed scan leaves scan empty, and the comparison is skipped instead of dereferencing
        // it.
        if (o.compare && scan)
            benchComparison(*scan, folder, work.filePath(QStringLiteral("cache")), o);
        platform::beginShutdown();
    }
    return 0;
}
