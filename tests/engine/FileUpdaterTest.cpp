/*
 * Runs FileUpdater end to end: files served by a local HTTP server are downloaded into a temporary
 * cache, checked, unpacked and installed into the AddOns folder of a temporary game. A typical
 * test serves its bodies, adds the items, attaches a Reports record, calls start and then runs the
 * event loop, since the completion comes from there and not from start. Checks then compare the
 * recorded reports with what is on disk and with the server's request counts. The default
 * time-out, the unpack budget, the entry cap and the shutdown state belong to the whole process,
 * so whatever a test changes there is put back before the next one.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <sys/time.h>

#include "engine/ByteBudget.h"
#include "engine/FileAddress.h"
#include "engine/FileUpdater.h"
#include "platform/ArchiveReader.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/ShownText.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "support/ArchiveBuilder.h"
#include "support/EventLoop.h"
#include "support/RarWriter.h"
#include "support/TempDefaults.h"
#include "support/TestHttpServer.h"
#include "utility/FlintwellData.h"

using testsupport::ArchiveBuilder;
using testsupport::readBytes;
using testsupport::ServeOptions;

namespace {

// Lower-case hex, as toHex writes it. One test passes the digest in upper case to show that the
// updater's comparison ignores case.
QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A failed ASSERT returns from this helper and not from the test that called it, so the test goes
// on and its later checks fail as well.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The builder writes to a path, so the archive takes a detour through a temporary folder. The
// bytes are read before that folder is removed on return.
QByteArray archiveBytes(ArchiveBuilder& builder)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("a");
    EXPECT_TRUE(builder.write(p));
    return readBytes(p);
}

// Makes an archive of one entry. The entry's name matters to the updater: a 7z whose entry is not
// named after the installed file fails to unpack.
QByteArray sevenZip(const QString& entry, const QByteArray& data)
{
    ArchiveBuilder b(ArchiveBuilder::Format::SevenZip);
    b.file(entry, data);
    return archiveBytes(b);
}

// Adds the entries in list order, which callers rely on: from a ZIP the updater installs the first
// entry. An empty name match is not needed, so some tests simply call the entry "x".
QByteArray zip(const QList<QPair<QString, QByteArray>>& entries)
{
    ArchiveBuilder b(ArchiveBuilder::Format::Zip);
    for (const auto& [name, data] : entries)
        b.file(name, data);
    return archiveBytes(b);
}

// Everything one run reported, in order.
struct Reports {
    // One file report. The progress and the step counter are read from the updater inside the
    // callback, so they show its state at that moment and not at the end of the run.
    struct Step {
        QString relativePath;
        int step;
        double progress;
        qint64 curStep;
    };
    std::vector<Step> steps;
    // A count and not a flag, so that a second completion of the same run shows up as 2.
    int completions = 0;
    std::optional<platform::FWError> error;
    // Absent and empty mean different things: a run that ended well hands over an empty list,
    // while a cancel before start hands over no list.
    std::optional<FileUpdater::FileItemInfoList> failed;
    // Set by any callback that runs off the main thread and not cleared again, so one check at the
    // end covers the whole run.
    bool offMainThread = false;

    // Step 0 is the download report and step 1 the unpack report; a plain file gets a step 1
    // report too, although there is nothing to unpack.
    int count(const QString& rel, int step) const
    {
        return int(std::count_if(steps.begin(), steps.end(),
                                 [&](const Step& s) { return s.relativePath == rel && s.step == step; }));
    }
    // Gives an empty list both when no list was reported and when the reported one is empty. A
    // test that must tell these apart looks at the failed member itself.
    QStringList failedPaths() const
    {
        QStringList out;
        for (const auto& item : failed.value_or(FileUpdater::FileItemInfoList()))
            out.append(item->relativePath());
        return out;
    }
};

// Gives each test its own game folder, cache folder and server. The helpers serve a body and add
// the matching item in one call, so a test that needs another reply at that address calls serve
// again afterwards.
class FileUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The game path has to be stored first, because the AddOns path read next is derived from
        // this setting.
        platform::UserDefaults::standardUserDefaults().setObject(game.path(), AppDelegate::kWowPathKey);
        addons = *AppDelegate::addonsPath();
        ASSERT_TRUE(QDir().mkpath(addons));
        // QTemporaryDir does not create missing parents, so the cache folder must exist before the
        // folder inside it is made.
        ASSERT_TRUE(QDir().mkpath(AppDelegate::cachePath()));
        // Placed inside the application's cache folder because the updater refuses save paths
        // outside it; a folder elsewhere would make every download of the suite fail.
        cacheDir = std::make_unique<QTemporaryDir>(AppDelegate::cachePath() + "/test-XXXXXX");
        ASSERT_TRUE(cacheDir->isValid());
        cache = cacheDir->path();
    }
    // The time-out is process-wide and one test lowers it to 0.3 seconds. Without this, slow
    // replies in later tests would be cut off.
    void TearDown() override { platform::HttpClient::setDefaultTimeOutSeconds(60); }

    // Both callbacks keep a reference to r, so r must exist for as long as the updater can still
    // report. Existing callbacks are replaced.
    void attach(FileUpdater& updater, Reports& r)
    {
        updater.setUpdateFileBlock([&r](FileUpdater& u, const FileUpdater::FileItemInfoPtr& item, FileUpdaterOperation step) {
            r.offMainThread |= !platform::isMainThread();
            r.steps.push_back({item->relativePath(), int(step), u.progressValue(), u.curStep()});
        });
        updater.setUpdateCompletedBlock([&r](FileUpdater&, const std::optional<platform::FWError>& e,
                                             const std::optional<FileUpdater::FileItemInfoList>& failed) {
            r.offMainThread |= !platform::isMainThread();
            ++r.completions;
            r.error = e;
            r.failed = failed;
        });
    }
    // The result is settled before the extra 30 ms, which only let a surplus report arrive and be
    // counted. A false result means that no completion came within the time-out.
    bool runToEnd(Reports& r, int timeoutMs = 10000)
    {
        const bool done = testsupport::runUntil([&] { return r.completions > 0; }, timeoutMs);
        testsupport::runFor(30);  // anything late would show now
        return done;
    }

    // The three kinds of item the tabs make: 7z with CRC (WowBox), ZIP with
    // MD5 (BigFoot), plain with MD5 (EUI). Each is served at its address.
    void addSevenZip(FileUpdater& u, const QString& rel, const QByteArray& content,
                     std::optional<QByteArray> archive = std::nullopt)
    {
        // The served archive can be given separately from the content. The checksum below is still
        // that of the content, so a test can serve a sound archive holding the wrong bytes.
        server.serve("/wow/" + rel + ".7z", archive.value_or(sevenZip(QFileInfo(rel).fileName(), content)));
        // Checked by CRC alone: there is no MD5. The save path is the cache path plus ".7z", so
        // the unpacked copy ends up under the same name without the suffix.
        ASSERT_TRUE(u.addItemWithUrl(QUrl(server.url("/wow/" + rel + ".7z")), cache + "/Vovediz/" + rel + ".7z", rel,
                                     ".7z", std::nullopt, Flintwell::crc32Value(content)));
    }
    // Checked by MD5 alone; the zero CRC passed here does not make an item fail. As for 7z, the
    // archive may be replaced while the expected digest stays that of the content.
    void addZip(FileUpdater& u, const QString& rel, const QByteArray& content,
                std::optional<QByteArray> archive = std::nullopt)
    {
        server.serve("/bf/" + rel + ".z", archive.value_or(zip({{QFileInfo(rel).fileName(), content}})));
        ASSERT_TRUE(u.addItemWithUrl(QUrl(server.url("/bf/" + rel + ".z")), cache + "/BigFoot/" + rel + ".z", rel,
                                     ".z", md5Of(content), 0));
    }
    // The digest is a parameter of its own and is not computed from the served bytes, so that a
    // test can announce one content and serve another.
    void addPlain(FileUpdater& u, const QString& rel, const QByteArray& served, const QString& md5)
    {
        server.serve("/eui/" + rel, served);
        ASSERT_TRUE(u.addItemWithUrl(QUrl(server.url("/eui/" + rel)), cache + "/EUI/" + rel, rel, "", md5, 0));
    }
    QString installed(const QString& rel) const { return addons + "/" + rel; }
    // Temporary files an install may have left in a folder.
    static QStringList leftovers(const QString& folder)
    {
        QStringList out;
        // QDir::Hidden is needed because the temporary names begin with a dot; without it the
        // search would find nothing and each check for leftovers would pass unseen.
        QDirIterator it(folder, {".qmtmp-*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next());
        return out;
    }

    // Members are destroyed in reverse order: the server goes first, then the cache and game
    // folders, and the defaults store last.
    testsupport::TempDefaults store;
    QTemporaryDir game;
    std::unique_ptr<QTemporaryDir> cacheDir;
    QString cache;
    QString addons;
    testsupport::TestHttpServer server;
};

} // namespace

// The plain run with one item of each kind. Three files with two steps each make six steps, the
// divisor in the progress check at the end.
TEST_F(FileUpdaterTest, DownloadsUnpacksAndInstallsEachKind)
{
    FileUpdater updater;
    addSevenZip(updater, "Foo/Foo.lua", "foo-7z");
    // Several entries: the first is installed, whatever its name.
    addZip(updater, "Bar/Bar.lua", "bar-first", zip({{"first.lua", "bar-first"}, {"Bar.lua", "bar-second"}}));
    addPlain(updater, "Baz/Baz.toc", "baz-plain", md5Of("baz-plain"));
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));

    EXPECT_EQ(r.completions, 1);
    EXPECT_FALSE(r.error);
    // The list must be present and empty; an absent list would mean something else, so it is
    // asserted before it is read.
    ASSERT_TRUE(r.failed);
    EXPECT_TRUE(r.failed->isEmpty());
    EXPECT_FALSE(r.offMainThread);
    EXPECT_EQ(readBytes(installed("Foo/Foo.lua")), "foo-7z");
    EXPECT_EQ(readBytes(installed("Bar/Bar.lua")), "bar-first");
    EXPECT_EQ(readBytes(installed("Baz/Baz.toc")), "baz-plain");
    for (const QString rel : {"Foo/Foo.lua", "Bar/Bar.lua", "Baz/Baz.toc"}) {
        EXPECT_EQ(r.count(rel, 0), 1) << rel.toStdString();
        EXPECT_EQ(r.count(rel, 1), 1) << rel.toStdString();
        // A file's download report comes before its unpack report.
        const auto first = std::find_if(r.steps.begin(), r.steps.end(), [&](auto& s) { return s.relativePath == rel; });
        EXPECT_EQ(first->step, 0);
    }
    // Downloads are removed; the unpacked copies stay in the cache; a plain
    // file keeps none.
    EXPECT_FALSE(QFile::exists(cache + "/Vovediz/Foo/Foo.lua.7z"));
    EXPECT_FALSE(QFile::exists(cache + "/BigFoot/Bar/Bar.lua.z"));
    EXPECT_FALSE(QFile::exists(cache + "/EUI/Baz/Baz.toc"));
    EXPECT_EQ(readBytes(cache + "/Vovediz/Foo/Foo.lua"), "foo-7z");
    EXPECT_EQ(readBytes(cache + "/BigFoot/Bar/Bar.lua"), "bar-first");
    EXPECT_TRUE(leftovers(addons).isEmpty());
    EXPECT_EQ(updater.progressValue(), 100.0);
    // The division is repeated in float, as the updater does it. For one finished step, 1/6 in
    // float times 100 is about 16.66666716, while in double it is 16.66666667; EXPECT_DOUBLE_EQ
    // allows a few units in the last place and would tell them apart.
    for (const auto& s : r.steps)
        EXPECT_DOUBLE_EQ(s.progress, double(float(s.curStep) / 6.0f) * 100.0);
}

// Unpacked copies from an earlier run, with the right checksum, stand in for the download. The
// items are added directly and not through the helpers, so nothing is served at their addresses.
TEST_F(FileUpdaterTest, ValidCacheSkipsEveryDownload)
{
    FileUpdater updater;
    // The cache path is the save path without its suffix: "Foo.lua.7z" is looked up as "Foo.lua".
    writeFile(cache + "/Vovediz/Foo/Foo.lua", "foo-cached");
    writeFile(cache + "/BigFoot/Bar/Bar.lua", "bar-cached");
    writeFile(installed("Foo/Foo.lua"), "old");
    ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/wow/Foo/Foo.lua.7z")), cache + "/Vovediz/Foo/Foo.lua.7z",
                                       "Foo/Foo.lua", ".7z", std::nullopt, Flintwell::crc32Value("foo-cached")));
    // The digest is upper-cased on purpose: lists may write it either way, and a case-sensitive
    // comparison would download a file that is already there.
    ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/bf/Bar/Bar.lua.z")), cache + "/BigFoot/Bar/Bar.lua.z",
                                       "Bar/Bar.lua", ".z", md5Of("bar-cached").toUpper(), 0));
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    // One report per file and not two, because a skipped download makes no step 0 report.
    EXPECT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.count("Foo/Foo.lua", 1), 1);
    EXPECT_EQ(r.count("Bar/Bar.lua", 1), 1);
    EXPECT_EQ(server.requestCount("/wow/Foo/Foo.lua.7z") + server.requestCount("/bf/Bar/Bar.lua.z"), 0);
    EXPECT_EQ(readBytes(installed("Foo/Foo.lua")), "foo-cached");
    EXPECT_EQ(readBytes(installed("Bar/Bar.lua")), "bar-cached");
    // Installing copies the cached file and does not move it, so the next run can use it again.
    EXPECT_EQ(readBytes(cache + "/Vovediz/Foo/Foo.lua"), "foo-cached");
}

// One file's failure must not stop the others, and it must leave that file's installed version
// alone.
TEST_F(FileUpdaterTest, OneDownloadFailsAnotherSucceeds)
{
    FileUpdater updater;
    writeFile(installed("Gone/Gone.lua"), "installed");
    // An error page: nothing of it may reach the AddOns folder.
    server.serve("/bf/Gone/Gone.lua.z", "<html>404 Not Found</html>", {.status = 404, .contentType = "text/html"});
    ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/bf/Gone/Gone.lua.z")), cache + "/BigFoot/Gone/Gone.lua.z",
                                       "Gone/Gone.lua", ".z", md5Of("new"), 0));
    addZip(updater, "Ok/Ok.lua", "ok");
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, -200);
    // The message is a heading, then one line per failed file made of its path, its tip and a
    // space before the line break.
    EXPECT_EQ(r.error->domain, QStringLiteral("更新中遇到以下错误:\nGone/Gone.lua 文件下载失败! \n"));
    EXPECT_TRUE(r.error->userInfo.isEmpty());
    EXPECT_EQ(r.failedPaths(), QStringList{"Gone/Gone.lua"});
    EXPECT_EQ(r.failed->first()->errorTip(), QStringLiteral("文件下载失败!"));
    // The failed download is still reported as step 0, but no unpack step follows it.
    EXPECT_EQ(r.count("Gone/Gone.lua", 0), 1);
    EXPECT_EQ(r.count("Gone/Gone.lua", 1), 0);
    EXPECT_EQ(readBytes(installed("Gone/Gone.lua")), "installed");
    EXPECT_EQ(readBytes(installed("Ok/Ok.lua")), "ok");
    // The unpack step that was never run counts as finished too. Otherwise the run would end at 3
    // of 4 steps, or 75, and a progress bar would stop short.
    EXPECT_EQ(updater.progressValue(), 100.0);
}

// The failure text goes into an alert: thousands of failed files would make
// it freeze the window and stand taller than the screen.
TEST_F(FileUpdaterTest, ManyFailuresAreNamedUpToTheBoundAndCounted)
{
    FileUpdater updater;
    // Five more than the message may name, so the list has to be cut and the summary line has to
    // appear.
    const int failing = int(platform::kMaxListedNames) + 5;
    for (int i = 0; i < failing; ++i) {
        const QString rel = QStringLiteral("Gone%1/Gone.lua").arg(i);
        server.serve(QStringLiteral("/bf/%1.z").arg(rel), "gone", {.status = 404});
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url(QStringLiteral("/bf/%1.z").arg(rel))),
                                           cache + "/BigFoot/" + rel + ".z", rel, ".z", md5Of("new"), 0));
    }
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    ASSERT_TRUE(r.error);
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.failed->size(), failing);  // every failure still reaches the caller
    const QStringList lines = r.error->domain.split(QLatin1Char('\n'));
    // One heading, the named files, one summary line, and the empty string that split yields after
    // the final line break.
    ASSERT_EQ(lines.size(), 1 + platform::kMaxListedNames + 2) << r.error->domain.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("更新中遇到以下错误:"));
    for (qsizetype i = 1; i <= platform::kMaxListedNames; ++i)
        EXPECT_TRUE(lines.at(i).endsWith(QStringLiteral(" 文件下载失败! "))) << lines.at(i).toStdString();
    // The summary gives the number of all failures, not of the five left unnamed.
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("…等共 %1 个").arg(failing));
    EXPECT_EQ(lines.last(), QString());
}

// Each archive fails for a reason of its own, and the checksum is that of "new", the content where
// there is any. So it is the container or the entry's name that is refused and not the bytes.
TEST_F(FileUpdaterTest, UnpackFailuresLeaveTheInstalledFileAsItWas)
{
    struct Case {
        const char* what;
        QByteArray archive;
        QString compress;
    } cases[] = {
        {"7z entry under another name", sevenZip("Other.lua", "new"), ".7z"},
        {"7z entry inside a folder", sevenZip("sub/Foo.lua", "new"), ".7z"},
        {"not an archive", "<html>soft error</html>", ".7z"},
        {"ZIP without entries", "PK\x05\x06" + QByteArray(18, '\0'), ".z"},
        {"RAR archive", testsupport::RarWriter().file("Foo.lua", "new").bytes(), ".rar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString rel = "Foo/Foo.lua";
        writeFile(installed(rel), "installed");
        server.serve("/x.lua" + c.compress, c.archive);
        const QString raw = cache + "/X/Foo/Foo.lua" + c.compress;
        // A new updater for each case: the cases share a relative path, and one updater refuses to
        // add the same path twice.
        FileUpdater updater;
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/x.lua" + c.compress)), raw, rel, c.compress,
                                           std::nullopt, Flintwell::crc32Value("new")));
        Reports r;
        attach(updater, r);
        updater.start();
        ASSERT_TRUE(runToEnd(r));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, QStringLiteral("更新中遇到以下错误:\nFoo/Foo.lua 文件解压失败！ \n"));
        EXPECT_EQ(r.failedPaths(), QStringList{rel});
        // The report is made although the unpacking fails, so it marks the step and not its
        // success.
        EXPECT_EQ(r.count(rel, 1), 1);
        EXPECT_EQ(readBytes(installed(rel)), "installed");
        EXPECT_FALSE(QFile::exists(raw));  // the download is removed all the same
    }
}

// Covers bodies that arrive in full with status 200 but hold the wrong content. The installed
// files must stay as they are for all three kinds.
TEST_F(FileUpdaterTest, ContentIsCheckedAgainstItsChecksumBeforeInstalling)
{
    FileUpdater updater;
    writeFile(installed("Plain/a.lua"), "good");
    writeFile(installed("Zip/b.lua"), "good");
    writeFile(installed("Sz/c.lua"), "good");
    // A plain file whose download is not what the list says (a soft error
    // page, a truncated proxy reply).
    addPlain(updater, "Plain/a.lua", "<html>maintenance</html>", md5Of("expected"));
    // A readable archive with the expected entry name; only the bytes of the entry differ, so the
    // checksum alone can catch it.
    addZip(updater, "Zip/b.lua", "expected", zip({{"b.lua", "corrupt"}}));
    addSevenZip(updater, "Sz/c.lua", "expected", sevenZip("c.lua", "corrupt"));
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    ASSERT_TRUE(r.error);
    ASSERT_EQ(r.failed->size(), 3);
    for (const auto& item : *r.failed) {
        // A plain file has no archive to blame, so a wrong digest counts as a failed download; for
        // an archive it counts as a failed unpack.
        const bool plain = item->relativePath() == "Plain/a.lua";
        EXPECT_EQ(item->errorTip(), plain ? QStringLiteral("文件下载失败!") : QStringLiteral("文件解压失败！"))
            << item->relativePath().toStdString();
        EXPECT_EQ(readBytes(installed(item->relativePath())), "good");
        EXPECT_EQ(r.count(item->relativePath(), 1), 1);
        // Each path is named once, even though the file passed through both steps.
        EXPECT_EQ(r.error->domain.count(item->relativePath()), 1);
    }
    // A wrong unpacked copy is not kept for the next run.
    EXPECT_FALSE(QFile::exists(cache + "/BigFoot/Zip/b.lua"));
    EXPECT_FALSE(QFile::exists(cache + "/Vovediz/Sz/c.lua"));
    EXPECT_TRUE(leftovers(addons).isEmpty());
}

// A time-out is tried again at most twice, so three requests in all. The first file recovers on
// the third request and the second never does.
TEST_F(FileUpdaterTest, TimeOutsAreRetriedTwice)
{
    // Keeps the test short: a stalled request is given up after 0.3 seconds, so three of them cost
    // about a second. TearDown puts the default back.
    platform::HttpClient::setDefaultTimeOutSeconds(0.3);
    const QByteArray slowArchive = zip({{"Slow.lua", "slow"}});
    FileUpdater updater;
    addZip(updater, "Slow/Slow.lua", "slow");
    // Replaces the reply that addZip has just set up. The first two requests stop after 10 bytes
    // and the third gets the whole archive.
    server.serve("/bf/Slow/Slow.lua.z", slowArchive, {.stallAfterBytes = 10, .stallAttempts = 2});
    addZip(updater, "Dead/Dead.lua", "dead");
    // No limit on the number of stalls, so all three requests run into the time-out and the file
    // is given up.
    server.serve("/bf/Dead/Dead.lua.z", zip({{"Dead.lua", "dead"}}), {.stallAfterBytes = 10});
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r, 15000));
    EXPECT_EQ(server.requestCount("/bf/Slow/Slow.lua.z"), 3);
    EXPECT_EQ(server.requestCount("/bf/Dead/Dead.lua.z"), 3);
    EXPECT_EQ(readBytes(installed("Slow/Slow.lua")), "slow");
    EXPECT_FALSE(QFile::exists(installed("Dead/Dead.lua")));
    EXPECT_EQ(r.failedPaths(), QStringList{"Dead/Dead.lua"});
    EXPECT_EQ(r.failed->first()->errorTip(), QStringLiteral("文件下载失败!"));
}

// Nine downloads with a setting of three. The server counts how many requests overlap.
TEST_F(FileUpdaterTest, DownloadsRunAsWideAsTheSetting)
{
    platform::UserDefaults::standardUserDefaults().setInteger(3, AppDelegate::kMaxConcurrentCountKey);
    // Atomic because the handlers run on the server's threads, several at a time.
    std::atomic<int> inFlight{0}, peak{0};
    FileUpdater updater;
    for (int i = 0; i < 9; ++i) {
        const QString rel = QStringLiteral("W/f%1.lua").arg(i);
        const QByteArray body = zip({{"f.lua", rel.toUtf8()}});
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/w/" + rel)), cache + "/W/" + rel + ".z", rel, ".z",
                                           md5Of(rel.toUtf8()), 0));
        // The body is captured by value because it ends with this pass of the loop; the counters
        // are captured by reference and outlive the run.
        server.handle("/w/" + rel, [&, body](const httplib::Request&, httplib::Response& res) {
            const int now = ++inFlight;
            int seen = peak.load();
            // Raises the peak to now without losing a higher value set by another thread. When the
            // exchange fails it loads the current peak into seen, so with now at 2 and a peak that
            // has just become 3 the loop ends and leaves the 3.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Keeps the request open long enough for the others to overlap with it; with instant
            // replies the peak might never reach the setting.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            // Counted down before the reply goes out, so the next request, which the updater sends
            // after a reply, is not counted together with this one.
            --inFlight;
            res.set_content(body.toStdString(), "application/octet-stream");
        });
    }
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    // Equality checks both sides: no more than three at once, and three really in use.
    EXPECT_EQ(peak.load(), 3);
}

// Replies are held and released one by one, so that the counter can be read at known points.
TEST_F(FileUpdaterTest, ProgressCountsFinishedSteps)
{
    FileUpdater updater;
    const QString paths[] = {"P/a.lua", "P/b.lua", "P/c.lua"};
    for (const QString& rel : paths) {
        addZip(updater, rel, rel.toUtf8());
        // Served again after addZip, this time held. The entry is called "x", which is enough
        // because the first entry of a ZIP is taken.
        server.serve("/bf/" + rel + ".z", zip({{"x", rel.toUtf8()}}), {.hold = true});
    }
    EXPECT_EQ(updater.progressValue(), 0.0);
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(server.waitForHeld("/bf/P/a.lua.z", 1));
    server.release("/bf/P/a.lua.z");
    // Both steps of the first file are finished here. Waiting for this before releasing the second
    // file fixes the order, so the next reading is exact.
    ASSERT_TRUE(testsupport::runUntil([&] { return updater.curStep() == 2; }));
    server.release("/bf/P/b.lua.z");
    // Read inside b's unpack report: three steps finished of six.
    ASSERT_TRUE(testsupport::runUntil([&] { return r.count("P/b.lua", 1) == 1; }));
    const auto b = std::find_if(r.steps.begin(), r.steps.end(), [](auto& s) { return s.relativePath == "P/b.lua" && s.step == 1; });
    EXPECT_EQ(b->progress, 50.0);
    server.release("/bf/P/c.lua.z");
    ASSERT_TRUE(runToEnd(r));
    EXPECT_EQ(updater.progressValue(), 100.0);
    // A cancel after the run has ended still sets the progress back to zero.
    updater.cancel();
    EXPECT_EQ(updater.progressValue(), 0.0);
}

// One file is held in mid-download and another has already failed when the run is cancelled, so
// the cancel has both something to stop and something to report.
TEST_F(FileUpdaterTest, CancelDuringARun)
{
    FileUpdater updater;
    addZip(updater, "C/a.lua", "a");
    server.serve("/bf/C/a.lua.z", zip({{"a.lua", "a"}}), {.hold = true});
    addPlain(updater, "C/missing.lua", "", md5Of("x"));
    server.serve("/eui/C/missing.lua", "", {.status = 404});
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(server.waitForHeld("/bf/C/a.lua.z", 1));
    // Waits until the 404 is on record. Cancelling sooner would leave the failed list without it
    // and make the check below depend on timing.
    ASSERT_TRUE(testsupport::runUntil([&] { return r.failed.has_value() || updater.errorItems()->size() == 1; }));
    // The number of reports at the moment of the cancel. It must stay the same after the held
    // reply has been let through.
    const size_t stepsBefore = r.steps.size();
    updater.cancel();
    // Made before cancel returns, with the failures so far.
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.error->code, -100);
    EXPECT_EQ(r.error->domain, QStringLiteral("更新操作被取消"));
    EXPECT_EQ(r.failedPaths(), QStringList{"C/missing.lua"});
    EXPECT_EQ(updater.progressValue(), 0.0);
    // Let go only after the cancel, so the reply reaches a run that is already over. It must
    // neither report nor install anything.
    server.release("/bf/C/a.lua.z");
    testsupport::runFor(300);
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.steps.size(), stepsBefore);
    EXPECT_FALSE(QFile::exists(installed("C/a.lua")));
    // Each further cancel reports once more.
    updater.cancel();
    EXPECT_EQ(r.completions, 2);
}

// A cancelled updater cannot be started later: start makes no request, no report and no second
// completion.
TEST_F(FileUpdaterTest, CancelBeforeStart)
{
    FileUpdater updater;
    addZip(updater, "C/a.lua", "a");
    Reports r;
    attach(updater, r);
    updater.cancel();
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.error->code, -100);
    // No list at all, unlike a cancel during a run, which hands over the failures so far.
    EXPECT_FALSE(r.failed.has_value());
    updater.start();
    testsupport::runFor(200);
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(server.requestCount("/bf/C/a.lua.z"), 0);
}

TEST_F(FileUpdaterTest, OwnerLettingGoOfARunningUpdater)
{
    // Dropped while downloads wait, while unpack steps are queued, and from
    // inside its own reports (as the tabs do): no report may reach the
    // dropped updater or its callbacks afterwards.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto updater = std::make_unique<FileUpdater>();
        // Forty files, the odd ones with a valid cache, so downloads and queued unpack steps exist
        // side by side. The first reply is held in each variant, so the run cannot complete before
        // the updater is dropped.
        for (int i = 0; i < 40; ++i) {
            const QString rel = QStringLiteral("O%1/f%2.lua").arg(variant).arg(i);
            if (i % 2)
                writeFile(cache + "/BigFoot/" + rel, rel.toUtf8());  // valid cache
            addZip(*updater, rel, rel.toUtf8());
            if (i == 0)
                server.serve("/bf/" + rel + ".z", zip({{"x", rel.toUtf8()}}), {.hold = true});
        }
        // Counts the reports and is shared with the callback, so it can be read after the updater
        // and its callbacks are gone.
        auto reports = std::make_shared<int>(0);
        FileUpdater* raw = updater.get();
        updater->setUpdateFileBlock([&, reports, raw](FileUpdater& u, const FileUpdater::FileItemInfoPtr&, FileUpdaterOperation) {
            EXPECT_EQ(&u, raw);
            // unique_ptr::reset clears the pointer before it deletes the object, so a report made
            // from the destructor or later would fail here.
            EXPECT_TRUE(updater);
            ++*reports;
            // The third report removes its own callback and then destroys the updater. The
            // captured references are used after the callback has been replaced, so the updater
            // must keep a running callback alive until it returns.
            if (variant == 2 && *reports == 3) {
                u.setUpdateFileBlock({});
                updater.reset();
            }
        });
        updater->setUpdateCompletedBlock([&](FileUpdater&, const std::optional<platform::FWError>&,
                                             const std::optional<FileUpdater::FileItemInfoList>&) {
            ADD_FAILURE() << "no completion expected";
        });
        updater->start();
        if (variant == 0) {
            ASSERT_TRUE(server.waitForHeld(QStringLiteral("/bf/O0/f0.lua.z"), 1));
        } else if (variant == 1) {
            ASSERT_TRUE(testsupport::runUntil([&] { return *reports >= 2; }));
        } else {
            ASSERT_TRUE(testsupport::runUntil([&] { return !updater; }));
        }
        // Does nothing in the third variant, where the callback has already dropped the updater.
        updater.reset();
        const int seen = *reports;
        // The held reply now arrives for an updater that no longer exists; the 300 ms that follow
        // give a late report time to show.
        server.release(QStringLiteral("/bf/O%1/f0.lua.z").arg(variant));
        testsupport::runFor(300);
        EXPECT_EQ(*reports, seen);
    }

    // Dropped in its completion callback.
    auto updater = std::make_unique<FileUpdater>();
    addZip(*updater, "Done/a.lua", "a");
    bool completed = false;
    updater->setUpdateCompletedBlock([&](FileUpdater& u, const std::optional<platform::FWError>&,
                                         const std::optional<FileUpdater::FileItemInfoList>& failed) {
        u.setUpdateFileBlock({});
        u.setUpdateCompletedBlock({});
        updater.reset();
        // Reads the failed list after the updater is gone, so the updater must not pass a list
        // that dies with it. Set last, so that the loop below ends when the callback has got
        // through.
        completed = failed && failed->isEmpty();
    });
    updater->start();
    ASSERT_TRUE(testsupport::runUntil([&] { return completed; }));
    testsupport::runFor(50);
}

// All files are valid in the cache, so 300 unpack steps are ready at once. They must share a
// limited number of threads instead of getting one each.
TEST_F(FileUpdaterTest, ManyCachedFilesOnABoundedPool)
{
    FileUpdater updater;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const QString rel = QStringLiteral("Many/f%1.lua").arg(i);
        writeFile(cache + "/Vovediz/" + rel, rel.toUtf8());
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/none")), cache + "/Vovediz/" + rel + ".7z", rel, ".7z",
                                           std::nullopt, Flintwell::crc32Value(rel.toUtf8())));
    }
    // Reads the number of threads of this process from Linux's /proc. From "Threads:", a tab and
    // "12", mid(8) drops the label and trimmed leaves 12. Zero means that the number is not
    // available.
    auto threads = [] {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:"))
                return line.mid(8).trimmed().toInt();
        return 0;
    };
    const int before = threads();
    int peakThreads = before;
    Reports r;
    attach(updater, r);
    // Takes the place of the file callback set by attach; the completion callback stays. Progress
    // is stored as zero because this test does not look at it.
    updater.setUpdateFileBlock([&](FileUpdater&, const FileUpdater::FileItemInfoPtr& item, FileUpdaterOperation step) {
        r.steps.push_back({item->relativePath(), int(step), 0, 0});
        // Sampled at each report, while other steps may still be running on the pool, so the
        // highest value is close to the real peak.
        peakThreads = std::max(peakThreads, threads());
    });
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.steps.size(), size_t(n));
    EXPECT_EQ(server.requestCount("/none"), 0);
    // Skipped where the thread count could not be read. Otherwise the pool may add the ideal
    // thread count, or two if that is more, plus two further threads: starting from 5 threads with
    // an ideal count of 8, the limit is 15.
    if (before > 0) {
        EXPECT_LE(peakThreads, before + std::max(2, QThread::idealThreadCount()) + 2);
    }
    EXPECT_EQ(readBytes(installed("Many/f299.lua")), "Many/f299.lua");
}

TEST_F(FileUpdaterTest, ItemsThatWouldWriteOneFileAreAddedOnce)
{
    // The same relative path (in any spelling), the same save path, or a save
    // path that is another item's cache path: the WowBox files "A/x" and
    // "A/x.7z" are the archive "A/x.7z" and its unpacked copy "A/x.7z".
    // Each case as the tabs add items (relative path in standard form, save
    // path made from it), as any caller may, and the two mixed.
    struct Case {
        const char* what;
        QString firstRaw, firstRelative, firstSuffix;
        QString secondRaw, secondRelative, secondSuffix;
        bool secondAdded;
    } cases[] = {
        {"same relative path", "/E/a/b.lua", "a/b.lua", "", "/F/a/b.lua", "a/b.lua", "", false},
        {"same path spelt otherwise", "/E/a/b.lua", "a/b.lua", "", "/E/other2", "a//./b.lua", "", false},
        {"same save path", "/E/a/b.lua", "a/b.lua", "", "/E/a/b.lua", "a/c.lua", "", false},
        {"download is the other's copy", "/V/A/x.7z", "A/x", ".7z", "/V/A/x.7z.7z", "A/x.7z", ".7z", false},
        {"copy is the other's download", "/V/A/x.7z.7z", "A/x.7z", ".7z", "/V/A/x.7z", "A/x", ".7z", false},
        {"plain file is the other's copy", "/C/a/b", "a/b", "", "/C/a/b.z", "a/b2", ".z", false},
        {"distinct files", "/V/A/x.7z", "A/x", ".7z", "/V/A/y.7z", "A/y", ".7z", true},
        {"distinct plain files", "/E/a/b.lua", "a/b.lua", "", "/E/a/c.lua", "a/c.lua", "", true},
    };
    const auto address = std::make_shared<const engine::FileAddress>(QUrl(server.url("/base/")));
    // Both ways of adding must see each other's items: both through addItemWithUrl, both through
    // addItemWithStandardPath, or the first by standard path and the second by URL.
    enum Way { Any, Standard, StandardThenAny };
    for (const Case& c : cases) {
        for (const Way way : {Any, Standard, StandardThenAny}) {
            SCOPED_TRACE(std::string(c.what) + " / " + std::to_string(int(way)));
            // Tells whether a save path ends in the relative path plus suffix, as
            // addItemWithStandardPath needs. "/E/a/b.lua" fits "a/b.lua"; "/C/a/b.z" does not fit
            // "a/b2" with ".z", so that case is left out when both go by standard path.
            const auto made = [&](const QString& raw, const QString& relative, const QString& suffix) {
                return raw.endsWith(relative + suffix) && !relative.contains("//");
            };
            if (way != Any && !made(c.firstRaw, c.firstRelative, c.firstSuffix))
                continue;
            if (way == Standard && !made(c.secondRaw, c.secondRelative, c.secondSuffix))
                continue;
            FileUpdater updater;
            const auto add = [&](bool standard, const QString& raw, const QString& relative, const QString& suffix) {
                return standard ? updater.addItemWithStandardPath(address, cache + raw, relative, suffix, md5Of("1"), 0)
                                : updater.addItemWithUrl(QUrl(server.url("/x")), cache + raw, relative, suffix,
                                                         md5Of("1"), 0);
            };
            EXPECT_TRUE(add(way != Any, c.firstRaw, c.firstRelative, c.firstSuffix));
            // The result must agree with the item count: a refused item returns false and is not
            // kept, and the first item stays the one in the list.
            EXPECT_EQ(add(way == Standard, c.secondRaw, c.secondRelative, c.secondSuffix), c.secondAdded);
            EXPECT_EQ(updater.itemCount(), c.secondAdded ? 2u : 1u);
            EXPECT_EQ(updater.files().first()->relativePath(), c.firstRelative);
            // A refused item leaves nothing behind that would refuse a later one.
            EXPECT_TRUE(add(way == Standard, "/E/z/z.lua", "z/z.lua", ""));
        }
    }
}

TEST_F(FileUpdaterTest, StaleTemporaryFilesGoWhereTheRunWrites)
{
    // A killed run left its temporary files in an add-on folder, in the
    // cache folder and in a folder this run does not write into.
    const auto leave = [](const QString& path, int minutesOld) {
        writeFile(path, "left behind");
        const time_t then = time(nullptr) - time_t(minutesOld) * 60;
        const timeval times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    };
    leave(installed("Foo/.qmtmp-a1B2c3"), 30);
    leave(installed("Foo/.Foo.lua.0123456789ab.part"), 30);
    // Age decides: files 30 minutes old are removed and this one, a minute old, is kept.
    leave(installed("Foo/.qmtmp-live12"), 1);  // another run's, still being written
    leave(cache + "/BigFoot/Foo/.qmtmp-c4D5e6", 30);
    leave(installed("Other/.qmtmp-f7G8h9"), 30);
    FileUpdater updater;
    addZip(updater, "Foo/Foo.lua", "new");
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(readBytes(installed("Foo/Foo.lua")), "new");
    // Of the two files with this prefix, the recent one alone remains. The ".part" file has
    // another name pattern, so leftovers does not see it and it is checked on its own below.
    EXPECT_EQ(leftovers(installed("Foo")), QStringList{installed("Foo/.qmtmp-live12")});
    EXPECT_FALSE(QFile::exists(installed("Foo/.Foo.lua.0123456789ab.part")));
    EXPECT_TRUE(leftovers(cache + "/BigFoot").isEmpty());
    // The run installs nothing into this folder, so its old file stays although it is past the
    // age.
    EXPECT_EQ(leftovers(installed("Other")).size(), 1);
}

// Restores the process-wide unpack budget and entry cap a test lowers.
struct RestoreUnpackCaps {
    // In a destructor, so that it also runs when an ASSERT leaves the test early. Tests declare it
    // first, which makes it run last, after the updater and any held share are gone.
    ~RestoreUnpackCaps()
    {
        FileUpdater::unpackBudget().setLimit(FileUpdater::kDefaultUnpackByteBudget);
        platform::ArchiveReader::setMaxEntrySize(0);
    }
};

// The numbers: 4096 bytes are free, the cached file takes 6 and the small one 2 x 1000, together
// 2006, so both fit at once. The large one needs 2 x 3000 = 6000 and has to wait.
TEST_F(FileUpdaterTest, UnpackStepsWaitForTheBytesTheyMayWrite)
{
    // A step that unpacks a download takes twice what its entry declares
    // (the cache copy and the install's temporary file) from the shared
    // budget before it starts, whatever the entry cap; one that installs a
    // cached copy takes its size. With all but 4096 bytes of the budget
    // held elsewhere, the cached file and a download of 1000 bytes are
    // installed, and one of 3000 bytes waits.
    RestoreUnpackCaps restore;
    // The cap equals the whole budget. A step that took its share by the cap and not by the
    // declared size could not start at all here.
    platform::ArchiveReader::setMaxEntrySize(1 << 20);
    FileUpdater::unpackBudget().setLimit(1 << 20);
    auto held = std::make_unique<engine::ByteBudgetShare>(FileUpdater::unpackBudget(), (1 << 20) - 4096);

    FileUpdater updater;
    writeFile(cache + "/BigFoot/Cached/a.lua", "cached");
    ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/bf/Cached/a.lua.z")), cache + "/BigFoot/Cached/a.lua.z",
                                       "Cached/a.lua", ".z", md5Of("cached"), 0));
    const QByteArray small(1000, 's');
    const QByteArray large(3000, 'l');
    addZip(updater, "Small/b.lua", small);
    addSevenZip(updater, "Large/c.lua", large);
    // Held, so that it does not queue for the budget before the others.
    server.serve("/wow/Large/c.lua.7z", sevenZip("c.lua", large), {.hold = true});
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return QFile::exists(installed("Cached/a.lua")) && QFile::exists(installed("Small/b.lua")); }));
    server.release("/wow/Large/c.lua.7z");
    // The one waiting step is that of the large file: the other two have been installed, and its
    // download has just been let through.
    ASSERT_TRUE(testsupport::runUntil([&] { return FileUpdater::unpackBudget().waiting() == 1; }));
    testsupport::runFor(100);
    EXPECT_EQ(readBytes(installed("Cached/a.lua")), "cached");
    // The unpack report comes when the step starts, so a step that is still waiting has made none.
    EXPECT_EQ(r.count("Large/c.lua", 1), 0);
    EXPECT_FALSE(QFile::exists(installed("Large/c.lua")));
    // Gives the held bytes back, which lets the waiting step start.
    held.reset();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(readBytes(installed("Large/c.lua")), large);
    // Every step has returned its share. A share kept by mistake would shrink the budget for the
    // rest of the process.
    EXPECT_EQ(FileUpdater::unpackBudget().held(), 0);
}

TEST_F(FileUpdaterTest, AnUnpackTakesTwiceTheSizeItsEntryDeclares)
{
    // Alone in the budget, a step's share is its peak. An entry that holds
    // more than it declares is stopped at what it declares.
    RestoreUnpackCaps restore;
    struct Case {
        const char* label;
        bool sevenZip;
        qint64 declared;
        bool lies;
    };
    const Case cases[] = {
        {"ZIP", false, 3000, false},
        {"7z", true, 5000, false},
        {"ZIP that understates its entry", false, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The declared size is part of the name, so each case has a file of its own in the cache
        // and in the AddOns folder.
        const QString rel = QStringLiteral("Share/%1.lua").arg(c.declared);
        const QByteArray content(c.lies ? 300000 : int(c.declared), 'x');
        writeFile(installed(rel), "installed");
        FileUpdater updater;
        if (c.sevenZip) {
            addSevenZip(updater, rel, content);
        } else {
            QTemporaryDir dir;
            const QString archive = dir.filePath("a.zip");
            ASSERT_TRUE(ArchiveBuilder().file(QFileInfo(rel).fileName(), content).write(archive));
            if (c.lies) {
                // Rewrites the size in the finished archive to 1000, while the entry still unpacks
                // to 300000 bytes.
                ASSERT_TRUE(testsupport::declareZipEntrySize(archive, QFileInfo(rel).fileName().toUtf8(), 1000));
            }
            addZip(updater, rel, content, readBytes(archive));
        }
        Reports r;
        attach(updater, r);
        // The budget outlives a single updater, so the peak of the case before must be cleared
        // just before this run starts.
        FileUpdater::unpackBudget().resetPeak();
        updater.start();
        ASSERT_TRUE(runToEnd(r));
        // For the three cases 6000, 10000 and 2000. The last shows that the share follows the
        // declared size even when the entry holds far more.
        EXPECT_EQ(FileUpdater::unpackBudget().peak(), 2 * c.declared);
        EXPECT_EQ(bool(r.error), c.lies);
        // The understated entry is not unpacked past its declared size, so the run fails and the
        // old file stays.
        EXPECT_EQ(readBytes(installed(rel)), c.lies ? QByteArray("installed") : content);
        EXPECT_TRUE(leftovers(cache).isEmpty());
    }
}

TEST_F(FileUpdaterTest, StepsDroppedWithACancelledRunRemoveTheirDownloads)
{
    // Both downloads are in and their steps wait for the budget when the
    // run is cancelled (by cancel, or by its owner letting go): the steps
    // are dropped, and so are the archives they downloaded.
    RestoreUnpackCaps restore;
    for (const bool ownerLetsGo : {false, true}) {
        SCOPED_TRACE(ownerLetsGo ? "owner lets go" : "cancel");
        FileUpdater::unpackBudget().setLimit(1 << 20);
        // Takes the whole budget, so neither step can start and both are sure to be waiting when
        // the run is dropped.
        auto held = std::make_unique<engine::ByteBudgetShare>(FileUpdater::unpackBudget(), 1 << 20);
        auto updater = std::make_unique<FileUpdater>();
        addZip(*updater, "Drop/a.lua", "a");
        addSevenZip(*updater, "Drop/b.lua", "b");
        Reports r;
        attach(*updater, r);
        updater->start();
        ASSERT_TRUE(testsupport::runUntil([&] { return FileUpdater::unpackBudget().waiting() == 2; }));
        // Confirms that the downloads exist before the cancel; without this, the checks for their
        // absence below would prove nothing.
        EXPECT_TRUE(QFile::exists(cache + "/BigFoot/Drop/a.lua.z"));
        EXPECT_TRUE(QFile::exists(cache + "/Vovediz/Drop/b.lua.7z"));
        if (ownerLetsGo) {
            updater.reset();
        } else {
            updater->cancel();
        }
        // Freed only after the run was dropped. The budget would now let the steps start, so the
        // missing files below show that they were dropped and not just delayed.
        held.reset();
        // The downloads are removed by background jobs, so the files are looked at once no job is
        // left.
        ASSERT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
        EXPECT_FALSE(QFile::exists(cache + "/BigFoot/Drop/a.lua.z"));
        EXPECT_FALSE(QFile::exists(cache + "/Vovediz/Drop/b.lua.7z"));
        EXPECT_FALSE(QFile::exists(installed("Drop/a.lua")));
        EXPECT_FALSE(QFile::exists(installed("Drop/b.lua")));
        EXPECT_EQ(FileUpdater::unpackBudget().held(), 0);
    }
}

TEST_F(FileUpdaterTest, ShutdownWaitsForUnpackStepsAndDropsTheRest)
{
    // A step waits for the budget that a running step holds; that one ends
    // after shutdown has begun. Shutdown returns only when no step is left
    // on the pool (nothing of the pool or the budget is used after it),
    // and the waiting step, dropped, removes its download.
    RestoreUnpackCaps restore;
    FileUpdater::unpackBudget().setLimit(1 << 20);
    auto held = std::make_unique<engine::ByteBudgetShare>(FileUpdater::unpackBudget(), 1 << 20);
    FileUpdater updater;
    addZip(updater, "Quit/a.lua", "a");
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(testsupport::runUntil([] { return FileUpdater::unpackBudget().waiting() == 1; }));
    // Plays the part of a running step: it gives the budget back after 200 ms, while the main
    // thread is inside beginShutdown. That is well within the 10000 passed there.
    std::thread running([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.reset();
    });
    platform::beginShutdown(10000);
    // Both numbers are read straight after beginShutdown returns and checked later, so that the
    // thread is joined and the shutdown state reset whatever they are.
    const int waitingAfterShutdown = FileUpdater::unpackBudget().waiting();
    const int jobsAfterShutdown = platform::runningBackgroundJobs();
    // The thread uses held by reference, and destroying a std::thread that has not been joined
    // ends the process.
    running.join();
    // The shutdown state is process-wide, and later tests need background jobs to run again.
    platform::resetShutdownForTesting();
    EXPECT_EQ(waitingAfterShutdown, 0);
    EXPECT_EQ(jobsAfterShutdown, 0);
    EXPECT_FALSE(QFile::exists(cache + "/BigFoot/Quit/a.lua.z"));
    EXPECT_FALSE(QFile::exists(installed("Quit/a.lua")));
    EXPECT_EQ(FileUpdater::unpackBudget().held(), 0);
}

// Entries of 5000 bytes against a cap of 4096, once as ZIP and once as 7z. Content and checksum
// are right, so the size is the one reason to fail.
TEST_F(FileUpdaterTest, AnEntryAboveTheCapFailsToUnpack)
{
    RestoreUnpackCaps restore;
    platform::ArchiveReader::setMaxEntrySize(4096);
    const QByteArray big(5000, 'b');
    writeFile(installed("Big/a.lua"), "installed");
    writeFile(installed("Big/b.lua"), "installed");
    FileUpdater updater;
    addZip(updater, "Big/a.lua", big);
    addSevenZip(updater, "Big/b.lua", big);
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    ASSERT_TRUE(r.error);
    ASSERT_EQ(r.failed->size(), 2);
    for (const auto& item : *r.failed)
        EXPECT_EQ(item->errorTip(), QStringLiteral("文件解压失败！"));
    EXPECT_EQ(readBytes(installed("Big/a.lua")), "installed");
    EXPECT_EQ(readBytes(installed("Big/b.lua")), "installed");
    // Neither a finished copy nor a temporary file may stay in the cache, where a later run would
    // find it.
    EXPECT_FALSE(QFile::exists(cache + "/BigFoot/Big/a.lua"));
    EXPECT_FALSE(QFile::exists(cache + "/Vovediz/Big/b.lua"));
    EXPECT_TRUE(leftovers(cache).isEmpty());
    EXPECT_TRUE(leftovers(addons).isEmpty());
}

TEST_F(FileUpdaterTest, ALargeDroppedRunIsFreedBetweenEvents)
{
    // Freed a slice at a time on the main thread, so that dropping it does
    // not hold the window: all of it is gone once the events have run.
    auto updater = std::make_unique<FileUpdater>();
    const auto address = std::make_shared<const engine::FileAddress>(QUrl(server.url("/base/")));
    // 20000 items spread over 50 folders. The running number is part of each name, so no two paths
    // are equal and each item is accepted.
    for (int i = 0; i < 20000; ++i) {
        const QString relative = QStringLiteral("Big%1/f%2.lua").arg(i % 50).arg(i);
        ASSERT_TRUE(updater->addItemWithStandardPath(address, cache + "/W/" + relative + ".z", relative, ".z",
                                                     md5Of("x"), 0));
    }
    // Weak pointers watch the first and last item without keeping them alive, so their expiry
    // shows that the list was freed from end to end.
    const std::weak_ptr<FileItemInfo> first = updater->files().first();
    const std::weak_ptr<FileItemInfo> last = updater->files().last();
    updater.reset();
    ASSERT_TRUE(testsupport::runUntil([&] { return first.expired() && last.expired(); }));
}

// The suffix passed in decides the kind, not the name of the file. It is also what is cut from the
// save path to get the cache path.
TEST(FileItemInfo, KindComesFromTheCompressionSuffix)
{
    struct Case {
        QString suffix;
        QString rawSavePath;
        FileCompressKind kind;
        QString cachePath;
    } cases[] = {
        {".7z", "/c/Vovediz/Foo/Foo.lua.7z", FileCompressKind::SevenZip, "/c/Vovediz/Foo/Foo.lua"},
        {".z", "/c/BigFoot/Foo/Foo.lua.z", FileCompressKind::Zip, "/c/BigFoot/Foo/Foo.lua"},
        {".zip", "/c/EUI/opt.zip", FileCompressKind::Zip, "/c/EUI/opt"},
        {".zipx", "/c/EUI/ARHei.zipx", FileCompressKind::Zip, "/c/EUI/ARHei"},
        {".rar", "/c/Mogu/a.rar", FileCompressKind::Rar, "/c/Mogu/a"},
        // A plain file that happens to end in ".zip" is no archive.
        {"", "/c/EUI/Foo/data.zip", FileCompressKind::Plain, "/c/EUI/Foo/data.zip"},
        {".gz", "/c/x/a.gz", FileCompressKind::Unknown, "/c/x/a"},
    };
    for (const Case& c : cases) {
        const FileItemInfo item(QUrl("http://127.0.0.1/x"), c.rawSavePath, "Foo/x", c.suffix, std::nullopt, 0);
        EXPECT_EQ(item.compressKind(), c.kind) << c.suffix.toStdString();
        // Any suffix makes the item an archive, even an unknown one: ".gz" gives the kind Unknown
        // and still counts as compressed.
        EXPECT_EQ(item.isCompress(), c.kind != FileCompressKind::Plain);
        EXPECT_EQ(item.cachePath(), c.cachePath);
    }
    // A digest of blanks and this CRC value both count as no checksum. With nothing to compare, a
    // cached file cannot be trusted and is downloaded again.
    const FileItemInfo none(QUrl(), "/c/a", "a", "", QStringLiteral("  "), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_FALSE(none.isMd5Check());
    EXPECT_FALSE(none.isCrcCheck());
    EXPECT_TRUE(none.isFileNeedReDownload());  // nothing to check against
    const FileItemInfo both(QUrl("http://h/a"), "/c/a", "a", "", QStringLiteral("ABC"), 1);
    EXPECT_TRUE(both.isMd5Check());
    EXPECT_TRUE(both.isCrcCheck());
    // The first line of the description is left out of the comparison. An error tip that was never
    // set is printed as "(null)".
    EXPECT_EQ(both.description().section('\n', 1),
              QStringLiteral("url:http://h/a\nrawSavePath:/c/a\nrelativePath:a\ncompressSuffix:\nmd5:ABC\n"
                             "crc32Value:1\nerrorTip:(null)"));
}

TEST_F(FileUpdaterTest, PlainFileEndingInZipIsInstalledAsIs)
{
    FileUpdater updater;
    ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/eui/Foo/data.zip")), cache + "/EUI/Foo/data.zip",
                                       "Foo/data.zip", "", md5Of("not a zip"), 0));
    server.serve("/eui/Foo/data.zip", "not a zip");
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(readBytes(installed("Foo/data.zip")), "not a zip");
}

// Ten items that must all fail without touching anything outside their folders. Some paths look
// harmless until they are resolved: "Keep/.." is the AddOns folder itself, and "a/../../x" lies
// beside it.
TEST_F(FileUpdaterTest, PathsOutsideTheirFoldersAreRefused)
{
    writeFile(addons + "/Keep/keep.lua", "keep");
    writeFile(game.filePath("outside.lua"), "outside");
    QDir().mkpath(installed("Folder/in.lua"));  // a folder where a file would go
    writeFile(installed("Folder/in.lua/inner"), "inner");
    server.serve("/f", "content");
    struct Case {
        QString rawSavePath;
        QString relativePath;
        QString tip;
    } cases[] = {
        {cache + "/E/1", "", "文件解压失败！"},
        {cache + "/E/2", ".", "文件解压失败！"},
        {cache + "/E/3", "Keep/..", "文件解压失败！"},
        {cache + "/E/4", "../outside.lua", "文件解压失败！"},
        {cache + "/E/5", "/etc/passwd", "文件解压失败！"},
        {cache + "/E/6", "a/../../x", "文件解压失败！"},
        {cache + "/E/7", "Folder/in.lua", "文件解压失败！"},
        // Save paths outside the cache folder: nothing is removed or fetched.
        {game.filePath("outside.lua"), "Out/a.lua", "文件下载失败!"},
        {cache + "/../../escape.lua", "Out/b.lua", "文件下载失败!"},
        {AppDelegate::cachePath(), "Out/c.lua", "文件下载失败!"},
    };
    // Sits at the save path of the item with the empty relative path. It must still be there at
    // the end, so a refused item may not clear its old download either.
    writeFile(cache + "/E/1", "earlier download");
    FileUpdater updater;
    for (const Case& c : cases)
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/f")), c.rawSavePath, c.relativePath, "", md5Of("content"), 0));
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(runToEnd(r));
    ASSERT_TRUE(r.failed);
    ASSERT_EQ(r.failed->size(), int(std::size(cases)));
    for (const auto& item : *r.failed) {
        // The failed list need not follow the order of adding, so the case is found by its
        // relative path, which differs in each.
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.relativePath == item->relativePath(); });
        EXPECT_EQ(item->errorTip(), c->tip) << item->relativePath().toStdString();
    }
    // Only the file whose destination is a folder was fetched at all.
    EXPECT_EQ(server.requestCount("/f"), 1);
    EXPECT_EQ(readBytes(addons + "/Keep/keep.lua"), "keep");
    EXPECT_EQ(readBytes(game.filePath("outside.lua")), "outside");
    EXPECT_EQ(readBytes(installed("Folder/in.lua/inner")), "inner");
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_EQ(readBytes(cache + "/E/1"), "earlier download");
    // The refused save paths had acceptable relative paths, but no folder may be created for them.
    EXPECT_FALSE(QFile::exists(game.filePath("Interface/Out")));
}

TEST_F(FileUpdaterTest, AddOnsFolderIsReadOnceAtStart)
{
    FileUpdater updater;
    addZip(updater, "Once/a.lua", "a");
    // Holds the run in mid-download, so that the setting changes after start and before the
    // install.
    server.serve("/bf/Once/a.lua.z", zip({{"a.lua", "a"}}), {.hold = true});
    Reports r;
    attach(updater, r);
    updater.start();
    ASSERT_TRUE(server.waitForHeld("/bf/Once/a.lua.z", 1));
    QTemporaryDir otherGame;
    // From here on the setting names another game folder. The file must still go to the folder
    // that was current at start, or one run would be split over two games.
    platform::UserDefaults::standardUserDefaults().setObject(otherGame.path(), AppDelegate::kWowPathKey);
    server.release("/bf/Once/a.lua.z");
    ASSERT_TRUE(runToEnd(r));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(readBytes(addons + "/Once/a.lua"), "a");
    EXPECT_FALSE(QFile::exists(otherGame.filePath("Interface/AddOns/Once/a.lua")));
}

// With no step to wait for, the completion still comes from the event loop, so a caller can finish
// its own work after start before the callback runs.
TEST_F(FileUpdaterTest, RunWithoutFilesCompletesAtOnce)
{
    FileUpdater updater;
    Reports r;
    attach(updater, r);
    updater.start();
    EXPECT_EQ(r.completions, 0);  // never inside start
    ASSERT_TRUE(runToEnd(r));
    EXPECT_EQ(r.completions, 1);
    EXPECT_FALSE(r.error);
}
