#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#include "engine/FileAttributes.h"
#include "engine/FileInfoCollecter.h"
#include "platform/MainThread.h"
#include "support/EventLoop.h"
#include "support/TemporaryDir.h"
#include "utility/FlintwellData.h"
#include "utility/FlintwellObject.h"

namespace {

// Creates missing parent folders first, so tests can name nested paths directly. A failed ASSERT
// leaves just this helper: the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString md5Of(const QByteArray& bytes)
{
    // The digits are lower case, the form in which md5Value() is compared below.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

bool makeFifo(const QString& path)
{
    // False when the FIFO could not be made, for example because the name is taken; callers assert
    // on it, as the test would otherwise pass without its special entry.
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// What one scan reported, in order.
struct ScanRecorder {
    // Index and record of each report in the order of arrival. The index is stored as reported, so
    // that a test can compare it with the position in this vector.
    std::vector<std::pair<unsigned, std::shared_ptr<FileAttributes>>> entries;
    int completes = 0;
    int failures = 0;
    std::optional<platform::FWError> error;
    bool offMainThread = false;
    // Set when an entry is reported after the completion, which must come last.
    bool endBeforeEntry = false;

    // The callbacks hold a pointer to this recorder, so it has to outlive the reports of the
    // collector. The tests declare it before the collector for that reason.
    void attach(FileInfoCollecter& c)
    {
        c.setCollectBlock([this](FileInfoCollecter&, const std::shared_ptr<FileAttributes>& a, unsigned i) {
            // Collected with |= so that one report on a wrong thread is remembered whatever the
            // later ones do.
            offMainThread |= !platform::isMainThread();
            endBeforeEntry |= completes > 0;
            entries.emplace_back(i, a);
        });
        c.setCompleteBlock([this](FileInfoCollecter&) {
            offMainThread |= !platform::isMainThread();
            ++completes;
        });
        c.setFailedBlock([this](FileInfoCollecter&, const platform::FWError& e) {
            offMainThread |= !platform::isMainThread();
            ++failures;
            error = e;
        });
    }
};

} // namespace

TEST(FileAttributes, RecordsOfEveryKindOfEntry)
{
    QTemporaryDir dir;
    const QByteArray content = "## Interface: 100000\n## Title: Foo\n";
    writeFile(dir.filePath("file.toc"), content);
    writeFile(dir.filePath("empty.lua"), QByteArray());
    QDir().mkpath(dir.filePath("folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("file.toc"), dir.filePath("link.toc")));
    // The target "gone" is not created, which makes this a link that exists while the file behind
    // it does not.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
    ASSERT_TRUE(QFile::link(dir.filePath("folder"), dir.filePath("folderlink")));
    ASSERT_TRUE(makeFifo(dir.filePath("fifo")));

    // An empty file has CRC 0 like an unreadable one, but it does have an MD5. The MD5 is
    // therefore what tells "read and empty" from "not read".
    const QString emptyMd5 = md5Of(QByteArray());
    struct Case {
        std::optional<QString> path;
        bool exists, directory;
        quint64 crc;
        std::optional<QString> md5;
    } cases[] = {
        {dir.filePath("file.toc"), true, false, Flintwell::crc32Value(content), md5Of(content)},
        {dir.filePath("link.toc"), true, false, Flintwell::crc32Value(content), md5Of(content)},
        {dir.filePath("empty.lua"), true, false, 0, emptyMd5},
        {dir.filePath("folder"), true, true, 0, std::nullopt},
        // A link to a folder is no folder and cannot be read as a file.
        {dir.filePath("folderlink"), true, false, 0, std::nullopt},
        {dir.filePath("dangling"), false, false, 0, std::nullopt},
        {dir.filePath("missing"), false, false, 0, std::nullopt},
        // Never opened for reading: the scan must not wait for a writer.
        {dir.filePath("fifo"), true, false, 0, std::nullopt},
        {QStringLiteral("/dev/null"), true, false, 0, std::nullopt},
        {QString(), false, false, 0, std::nullopt},
        {QStringLiteral("  \t"), false, false, 0, std::nullopt},
        {std::nullopt, false, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The constructor does the reading, so the getters below return what was found at this
        // moment.
        const FileAttributes a(c.path);
        SCOPED_TRACE(c.path.value_or("(missing)").toStdString());
        // The path is kept as given: an empty, a blank and a missing path stay three different
        // values, though none of them exists.
        EXPECT_EQ(a.path(), c.path);
        EXPECT_EQ(a.isExist(), c.exists);
        EXPECT_EQ(a.isDirectory(), c.directory);
        EXPECT_EQ(a.crcValue(), c.crc);
        EXPECT_EQ(a.md5Value(), c.md5);
        // Folders, missing paths and unreadable files all compare as CRC 0.
        if (!c.md5) {
            EXPECT_TRUE(a.isCrcValue(0));
        }
    }
}

TEST(FileAttributes, ChecksumsOfFilesLargerThanOneChunk)
{
    // The last size, 1048593, is four full pieces of 262144 bytes and a tail of 17, so several
    // rounds and a short last read are covered as well.
    QTemporaryDir dir;
    // Sizes around the read chunk so a boundary bug shows.
    for (const qint64 size : {qint64(256 * 1024 - 1), qint64(256 * 1024), qint64(256 * 1024 + 1), qint64(1 << 20) + 17}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Seeded with the size, so that the bytes, and with them a failure, are the same on each
        // run.
        QRandomGenerator gen(static_cast<quint32>(size));
        for (char& b : bytes)
            b = static_cast<char>(gen.generate() & 0xFF);
        const QString path = dir.filePath(QString::number(size));
        writeFile(path, bytes);
        const FileAttributes a(path);
        EXPECT_EQ(a.crcValue(), Flintwell::crc32Value(bytes)) << size;
        EXPECT_EQ(a.md5Value(), md5Of(bytes)) << size;
        // The value is held in 64 bits but a CRC-32 must stay within the lower 32.
        EXPECT_LE(a.crcValue(), 0xFFFFFFFFull);
    }
}

TEST(FileAttributes, ComparisonsAndDescription)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.lua"), "print(1)");
    const FileAttributes a(dir.filePath("a.lua"));
    const QString md5 = md5Of("print(1)");
    EXPECT_TRUE(a.isMd5Value(md5.toUpper()));
    EXPECT_TRUE(a.isMd5Value(md5));
    EXPECT_FALSE(a.isMd5Value(std::nullopt));
    // The first 31 of 32 digits: a matching prefix is not a match.
    EXPECT_FALSE(a.isMd5Value(md5.left(31)));
    EXPECT_TRUE(a.isCrcValue(Flintwell::crc32Value("print(1)")));
    // All 64 bits count.
    EXPECT_FALSE(a.isCrcValue(Flintwell::crc32Value("print(1)") | (quint64(1) << 32)));

    const FileAttributes folder(dir.path());
    EXPECT_FALSE(folder.isMd5Value(md5));
    // Both sides are without an MD5 here, and that still does not count as equal.
    EXPECT_FALSE(folder.isMd5Value(std::nullopt));

    const QString text = a.description();
    // The object's address follows and changes from run to run, so only the text before and after
    // it is compared.
    EXPECT_TRUE(text.startsWith("<FileAttributes: 0x")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(">  \npath:%1\ncrc32:%2\nmd5:%3")
                                  .arg(dir.filePath("a.lua"), QString::number(a.crcValue()), md5)))
        << text.toStdString();
    EXPECT_TRUE(folder.description().endsWith("\ncrc32:0\nmd5:(null)"));
}

TEST(FileAttributes, SamePathIsNotReadAgain)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("a.lua");
    writeFile(p, "one");
    FileAttributes a(p);
    writeFile(p, "two");
    a.setPath(p);
    EXPECT_EQ(a.md5Value(), md5Of("one"));
    // Setting the same path above changed nothing, so the record still held "one". Going to
    // another path and back drops that state, and the file is read afresh as "two".
    a.setPath(dir.filePath("other"));
    EXPECT_FALSE(a.isExist());
    a.setPath(p);
    EXPECT_EQ(a.md5Value(), md5Of("two"));
}

TEST(FileInfoCollecter, ScansEveryEntryInIndexOrderOnTheMainThread)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("AddOns");
    writeFile(root + "/Foo/Foo.toc", "toc");
    writeFile(root + "/Foo/libs/lib.lua", "lib");
    writeFile(root + "/.hidden", "h");
    QDir().mkpath(root + "/Empty");
    ASSERT_TRUE(makeFifo(root + "/Foo/pipe"));
    ASSERT_TRUE(QFile::link(root + "/Foo/Foo.toc", root + "/toc-link"));

    ScanRecorder rec;
    {
        auto collector = FileInfoCollecter::initWithDirectory(root);
        rec.attach(*collector);
        // Before the start the count is zero and there is no result at all, which is different
        // from the empty result of an empty folder.
        EXPECT_EQ(collector->itemCount(), 0u);
        EXPECT_FALSE(collector->collections().has_value());
        ASSERT_TRUE(collector->start());
        // The caller lets go at once; the scan keeps itself alive.
    }
    ASSERT_TRUE(testsupport::runUntil([&] { return rec.completes == 1; }));
    // Runs the loop 20 ms longer, so that a second completion or a late entry would be seen by the
    // checks below.
    testsupport::runFor(20);
    EXPECT_EQ(rec.completes, 1);
    EXPECT_EQ(rec.failures, 0);
    EXPECT_FALSE(rec.offMainThread);
    EXPECT_FALSE(rec.endBeforeEntry);

    const QStringList expected = {"Foo", "Foo/Foo.toc", "Foo/libs", "Foo/libs/lib.lua", "Foo/pipe",
                                  ".hidden", "Empty", "toc-link"};
    ASSERT_EQ(rec.entries.size(), size_t(expected.size()));
    QStringList keys;
    for (size_t i = 0; i < rec.entries.size(); ++i) {
        // Indexes start at 0 and have no gaps, whatever kind of entry is reported.
        EXPECT_EQ(rec.entries[i].first, i);
        const QString full = *rec.entries[i].second->path();
        ASSERT_TRUE(full.startsWith(root + "/"));
        // Takes off the root and the slash after it, which leaves the relative path that
        // collections() uses as its key.
        keys.append(full.mid(root.size() + 1));
    }
    // The order among siblings depends on the file system, so the names are compared sorted; the
    // real order is checked just for folders and their contents.
    QStringList sortedKeys = keys, sortedExpected = expected;
    sortedKeys.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedKeys, sortedExpected);
    // A folder comes before what it holds.
    EXPECT_LT(keys.indexOf("Foo"), keys.indexOf("Foo/Foo.toc"));
    EXPECT_LT(keys.indexOf("Foo/libs"), keys.indexOf("Foo/libs/lib.lua"));
}

TEST(FileInfoCollecter, ResultMapsRelativePathsToRecords)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Foo/Foo.toc"), "toc");
    ASSERT_TRUE(makeFifo(dir.filePath("Foo/pipe")));
    std::optional<FileAttributesMap> result;
    unsigned count = 0;
    auto collector = FileInfoCollecter::initWithDirectory(dir.path());
    // Result and count are read inside the callback, which shows that both are in place by the
    // time completion is reported.
    collector->setCompleteBlock([&](FileInfoCollecter& c) {
        result = c.collections();
        count = c.itemCount();
    });
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(testsupport::runUntil([&] { return result.has_value(); }));
    // The folder Foo, its Foo.toc and the FIFO; the scanned folder itself is not an entry.
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(result->size(), 3);
    const auto& folder = result->value("Foo");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_EQ(folder->crcValue(), 0u);
    EXPECT_FALSE(folder->md5Value());
    const auto& toc = result->value("Foo/Foo.toc");
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->path(), dir.filePath("Foo/Foo.toc"));
    EXPECT_TRUE(toc->isMd5Value(md5Of("toc")));
    // A FIFO is an unreadable file, not a scan that never ends.
    const auto& pipe = result->value("Foo/pipe");
    ASSERT_TRUE(pipe);
    EXPECT_TRUE(pipe->isExist());
    EXPECT_EQ(pipe->crcValue(), 0u);
    EXPECT_FALSE(pipe->md5Value());
    EXPECT_EQ(collector->subItems()->size(), 3);
}

TEST(FileInfoCollecter, EmptyFolderAndFolderBehindALink)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("real"));
    writeFile(dir.filePath("real/a.lua"), "a");
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("AddOns")));
    QDir().mkpath(dir.filePath("empty"));
    struct Case {
        QString folder;
        QStringList keys;
    } cases[] = {{dir.filePath("empty"), {}}, {dir.filePath("AddOns"), {"a.lua"}}, {dir.filePath("real") + "/", {"a.lua"}}};
    // A root that is a link is followed, although FileAttributes does not call such a link a
    // folder. The trailing slash of the last case must not get into the key: it is "a.lua", not
    // "/a.lua".
    for (const Case& c : cases) {
        ScanRecorder rec;
        auto collector = FileInfoCollecter::initWithDirectory(c.folder);
        rec.attach(*collector);
        ASSERT_TRUE(collector->start()) << c.folder.toStdString();
        ASSERT_TRUE(testsupport::runUntil([&] { return rec.completes == 1; }));
        EXPECT_EQ(rec.entries.size(), size_t(c.keys.size()));
        EXPECT_EQ(collector->itemCount(), unsigned(c.keys.size()));
        QStringList keys = collector->collections()->keys();
        EXPECT_EQ(keys, c.keys) << c.folder.toStdString();
    }
}

TEST(FileInfoCollecter, MissingFolderFailsBeforeStartReturns)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("plain"), "x");
    // No such folder, a file in place of a folder, and an empty path all fail alike.
    for (const QString& folder : {dir.filePath("missing"), dir.filePath("plain"), QString()}) {
        ScanRecorder rec;
        auto collector = FileInfoCollecter::initWithDirectory(folder);
        rec.attach(*collector);
        EXPECT_FALSE(collector->start());
        // No events have run since start, so the failure callback was made inside that call. It is
        // an ASSERT because the lines after it dereference the error.
        ASSERT_EQ(rec.failures, 1) << folder.toStdString();
        EXPECT_EQ(rec.error->domain, QStringLiteral("无法找到指定的文件夹"));
        EXPECT_EQ(rec.error->code, 100);
        EXPECT_EQ(rec.error->userInfo.value("path").toString(), folder);
        testsupport::runFor(20);
        EXPECT_EQ(rec.completes, 0);
        EXPECT_TRUE(rec.entries.empty());
    }
}

TEST(FileInfoCollecter, FailureFromAnotherThreadIsQueuedToTheMainThread)
{
    ScanRecorder rec;
    auto collector = FileInfoCollecter::initWithDirectory("/nonexistent/quillmoor-test");
    rec.attach(*collector);
    // Starts as true, so the false checked below must come from start itself.
    std::atomic<bool> returned{false}, result{true};
    std::thread t([&] {
        result = collector->start();
        returned = true;
    });
    t.join();
    EXPECT_FALSE(result);
    // The worker has ended but the main event loop has not run since, so the failure can still be
    // only in the queue. Running the loop then delivers it.
    EXPECT_EQ(rec.failures, 0);
    ASSERT_TRUE(testsupport::runUntil([&] { return rec.failures == 1; }));
    EXPECT_FALSE(rec.offMainThread);
    EXPECT_EQ(rec.error->code, 100);
}

TEST(FileInfoCollecter, WithoutCallbacksAndWhenStartedAgain)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.lua"), "a");
    auto collector = FileInfoCollecter::initWithDirectory(dir.path());
    ASSERT_TRUE(collector->start());
    // A stored result alone is not enough to go on: background work must have ended too, or the
    // second start could meet the first scan.
    ASSERT_TRUE(testsupport::runUntil([&] {
        const auto r = collector->collections();
        return r && r->size() == 1 && platform::runningBackgroundJobs() == 0;
    }));
    // The first scan's end report may still be queued: deliver it before a
    // callback is set, or it would be counted for the second scan.
    testsupport::drainEvents();
    // A copy. The second scan finds two files and replaces the collector's result, while this map
    // must still have one entry.
    const FileAttributesMap first = *collector->collections();

    // A second scan after the end replaces the result; the first stays as taken.
    writeFile(dir.filePath("b.lua"), "b");
    int completes = 0;
    collector->setCompleteBlock([&](FileInfoCollecter&) { ++completes; });
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(testsupport::runUntil([&] { return completes == 1; }));
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(collector->collections()->size(), 2);
    EXPECT_EQ(collector->itemCount(), 2u);
}

TEST(FileInfoCollecter, ReportsStayInIndexOrderWhateverTheFileSizes)
{
    // Files are read by several readers at once; a large file among small
    // ones must not let a later entry be reported first.
    QTemporaryDir dir;
    // Every fiftieth file, 12 in all, has 600 KiB and the others at most 699 bytes, so readers of
    // small files get ahead of those on large ones.
    const int n = 600;
    for (int i = 0; i < n; ++i) {
        const QByteArray bytes(i % 50 == 0 ? 600 * 1024 : 100 + i, char('a' + i % 26));
        writeFile(dir.filePath(QStringLiteral("A%1/f%2.lua").arg(i % 7).arg(i)), bytes);
    }
    ScanRecorder rec;
    auto collector = FileInfoCollecter::initWithDirectory(dir.path());
    rec.attach(*collector);
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(testsupport::runUntil([&] { return rec.completes == 1; }, 20000));
    // 600 files and the seven folders A0 to A6 that i % 7 spreads them over.
    ASSERT_EQ(rec.entries.size(), size_t(n + 7));
    // Map and list are fetched once before the loop; listed gives the relative path for an index,
    // and the map gives the record stored under it.
    const auto result = *collector->collections();
    const QStringList listed = *collector->subItems();
    for (size_t i = 0; i < rec.entries.size(); ++i) {
        ASSERT_EQ(rec.entries[i].first, i);
        // The record reported at index i is the one stored for entry i.
        EXPECT_EQ(result.value(listed.at(qsizetype(i))), rec.entries[i].second);
    }
    EXPECT_FALSE(rec.endBeforeEntry);
}

TEST(FileInfoCollecter, OwnTemporaryFilesAreNoAddOnFiles)
{
    // A killed install or download leaves these behind; they are neither
    // listed nor counted. Everything else is, a name that is no UTF-8 too.
    testsupport::TemporaryDir dir;
    writeFile(dir.filePath("Foo/Foo.lua"), "lua");
    writeFile(dir.filePath("Foo/.qmtmp-a1B2c3"), "half an install");
    writeFile(dir.filePath("Foo/.Foo.lua.0123456789ab.part"), "half a download");
    writeFile(dir.filePath("Foo/.hidden"), "h");
    QDir().mkpath(dir.filePath(".qmtmp-folder"));
    const QByteArray latin1Name = QFile::encodeName(dir.filePath("Foo")) + "/caf\xe9.lua";
    {
        FILE* raw = ::fopen(latin1Name.constData(), "w");
        ASSERT_TRUE(raw);
        ::fputs("latin1", raw);
        ::fclose(raw);
    }
    ScanRecorder rec;
    auto collector = FileInfoCollecter::initWithDirectory(dir.path());
    rec.attach(*collector);
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(testsupport::runUntil([&] { return rec.completes == 1; }));
    const FileAttributesMap result = *collector->collections();
    QStringList keys = result.keys();
    keys.sort();
    const QString odd = QFile::decodeName(QByteArray("Foo/caf\xe9.lua"));
    QStringList expected = {"Foo", "Foo/Foo.lua", "Foo/.hidden", ".qmtmp-folder", odd};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(collector->itemCount(), 5u);
    EXPECT_EQ(rec.entries.size(), 5u);
    // Read from the name the file system gave, not from its decoded text.
    ASSERT_TRUE(result.value(odd));
    EXPECT_TRUE(result.value(odd)->isExist());
    EXPECT_EQ(result.value(odd)->md5Value(), md5Of("latin1"));
}

TEST(FileInfoCollecter, OtherMainThreadEventsGetTheirTurnWhileEntriesAreReported)
{
    // However slow the per-entry callback, the reports come in slices and
    // whatever else waits for the main thread runs in between: here a block
    // queued from the first report runs long before the last one.
    QTemporaryDir dir;
    for (int i = 0; i < 120; ++i)
        writeFile(dir.filePath(QStringLiteral("A/f%1.lua").arg(i)), "x");
    int reported = 0;
    // Stays at -1 if the other block does not run at all, which the lower bound below catches.
    int reportedWhenOtherRan = -1;
    bool done = false;
    auto collector = FileInfoCollecter::initWithDirectory(dir.path());
    collector->setCollectBlock([&](FileInfoCollecter&, const std::shared_ptr<FileAttributes>&, unsigned index) {
        if (index == 0)
            Flintwell::performBlockOnMainThreadLater([&] { reportedWhenOtherRan = reported; });
        // Counted after the block is queued. Had the block run at once inside the first report, it
        // would have stored 0 and failed the lower bound of 1.
        ++reported;
        // Makes the reports take at least 121 ms together, too long for one slice.
        QThread::msleep(1);
    });
    collector->setCompleteBlock([&](FileInfoCollecter&) { done = true; });
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }, 20000));
    // 120 files and the folder A.
    EXPECT_EQ(reported, 121);
    ASSERT_GE(reportedWhenOtherRan, 1);
    EXPECT_LT(reportedWhenOtherRan, 60);
}

namespace {

// Sets the scan's test gates for one test.
struct ScanGates {
    ~ScanGates()
    {
        FileInfoCollecter::setFolderGateForTesting({});
        FileInfoCollecter::setReadGateForTesting({});
    }
};

// Runs a scan of `root` to its end (or failure) and gives the result.
FileAttributesMap scanToEnd(const QString& root, ScanRecorder& rec)
{
    auto collector = FileInfoCollecter::initWithDirectory(root);
    rec.attach(*collector);
    EXPECT_TRUE(collector->start());
    EXPECT_TRUE(testsupport::runUntil([&] { return rec.completes + rec.failures > 0; }));
    return collector->collections().value_or(FileAttributesMap());
}

// Puts a link to `target` in the place of the folder `path`, keeping the
// folder beside it under another name.
void swapForLink(const QString& path, const QString& target)
{
    ASSERT_TRUE(QDir().rename(path, path + ".moved")) << path.toStdString();
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

} // namespace

TEST(FileInfoCollecter, AFolderThatBecomesALinkIsNotEntered)
{
    // Between the listing of a folder's parent and its own opening, the
    // folder (or its parent) becomes a link to a folder outside, or goes.
    // Nothing outside is listed or read; a folder gone is reported as not
    // existing.
    enum Change { SwapFolder, SwapParent, RemoveFolder };
    for (const Change change : {SwapFolder, SwapParent, RemoveFolder}) {
        SCOPED_TRACE(int(change));
        QTemporaryDir dir;
        const QString root = dir.filePath("AddOns");
        writeFile(root + "/A/B/b.lua", "b");
        writeFile(root + "/A/a.lua", "a");
        const QString outside = dir.filePath("outside");
        writeFile(outside + "/secret.lua", "secret");
        writeFile(outside + "/B/secret.lua", "secret");
        ScanGates gates;
        FileInfoCollecter::setFolderGateForTesting([&](const QString& relative) {
            if (relative != QStringLiteral("A/B"))
                return;
            if (change == SwapFolder)
                swapForLink(root + "/A/B", outside);
            else if (change == SwapParent)
                swapForLink(root + "/A", outside);
            else
                QDir(root + "/A/B").removeRecursively();
        });
        ScanRecorder rec;
        const FileAttributesMap result = scanToEnd(root, rec);
        ASSERT_EQ(rec.completes, 1);
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            EXPECT_FALSE(it.key().contains("secret")) << it.key().toStdString();
            EXPECT_FALSE(it.value()->isMd5Value(md5Of("secret"))) << it.key().toStdString();
        }
        ASSERT_TRUE(result.value("A/B"));
        if (change == SwapParent) {
            // The parent was open already: what is listed is the folder it
            // was, now beside the link.
            EXPECT_TRUE(result.value("A/B")->isDirectory());
            ASSERT_TRUE(result.value("A/B/b.lua"));
            EXPECT_TRUE(result.value("A/B/b.lua")->isMd5Value(md5Of("b")));
        } else {
            EXPECT_FALSE(result.value("A/B")->isExist());
            EXPECT_FALSE(result.value("A/B")->isDirectory());
            EXPECT_FALSE(result.contains("A/B/b.lua"));
        }
        EXPECT_TRUE(result.value("A/a.lua")->isMd5Value(md5Of("a")));
    }
}

TEST(FileInfoCollecter, FilesOfAFolderThatBecameALinkAreNotReadBehindIt)
{
    // Every folder is listed, then each becomes a link to a folder outside
    // holding a file of the same name, before a single file is read. Each
    // file reads as it was, or as gone; never as the file behind the link.
    // (More folders than a scan keeps open, so some are opened again.)
    QTemporaryDir dir;
    const QString root = dir.filePath("AddOns");
    constexpr int kFolders = 80;
    for (int i = 0; i < kFolders; ++i)
        writeFile(root + QStringLiteral("/F%1/f.lua").arg(i), "own");
    const QString outside = dir.filePath("outside");
    writeFile(outside + "/f.lua", "secret");
    ScanGates gates;
    FileInfoCollecter::setReadGateForTesting([&] {
        for (int i = 0; i < kFolders; ++i)
            swapForLink(root + QStringLiteral("/F%1").arg(i), outside);
    });
    ScanRecorder rec;
    const FileAttributesMap result = scanToEnd(root, rec);
    ASSERT_EQ(rec.completes, 1);
    EXPECT_EQ(result.size(), 2 * kFolders);
    int read = 0;
    for (int i = 0; i < kFolders; ++i) {
        const auto& file = result.value(QStringLiteral("F%1/f.lua").arg(i));
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->isMd5Value(md5Of("secret"))) << i;
        if (file->isExist()) {
            EXPECT_TRUE(file->isMd5Value(md5Of("own"))) << i;
            ++read;
        }
    }
    // The folders kept open were read; the others, opened again by name,
    // are links now and gone.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kFolders);
}

TEST(FileInfoCollecter, ADeepTreeIsReadWholeWithFewFoldersOpen)
{
    // Deeper than the folders a scan keeps open: every level is listed and
    // read, and the descriptors held stay few whatever the depth.
    QTemporaryDir dir;
    constexpr int kDepth = 100;
    QString relative;
    for (int i = 0; i < kDepth; ++i) {
        relative += (i ? "/d" : "d") + QString::number(i);
        writeFile(dir.filePath(relative + "/f.lua"), QByteArray::number(i));
    }
    // Where the system lists a process's descriptors (Linux); elsewhere 0.
    const auto openFiles = [] {
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = openFiles();
    qsizetype listed = 0;
    ScanGates gates;
    FileInfoCollecter::setReadGateForTesting([&] { listed = openFiles(); });
    ScanRecorder rec;
    const FileAttributesMap result = scanToEnd(dir.path(), rec);
    ASSERT_EQ(result.size(), 2 * kDepth);
    relative.clear();
    for (int i = 0; i < kDepth; ++i) {
        relative += (i ? "/d" : "d") + QString::number(i);
        ASSERT_TRUE(result.value(relative + "/f.lua")) << i;
        EXPECT_TRUE(result.value(relative + "/f.lua")->isMd5Value(md5Of(QByteArray::number(i)))) << i;
    }
    if (before > 0) {
        EXPECT_GT(listed, before);
        EXPECT_LE(listed - before, 40);
    }
}

TEST(FileInfoCollecter, ScannedFolderGoneBeforeItIsOpenedIsAMissingFolder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("AddOns");
    writeFile(root + "/A/a.lua", "a");
    ScanGates gates;
    FileInfoCollecter::setFolderGateForTesting([&](const QString& relative) {
        if (relative.isEmpty())
            QDir(root).removeRecursively();
    });
    ScanRecorder rec;
    scanToEnd(root, rec);
    testsupport::runFor(20);
    EXPECT_EQ(rec.completes, 0);
    ASSERT_EQ(rec.failures, 1);
    EXPECT_EQ(rec.error->code, 100);
    EXPECT_EQ(rec.error->domain, QStringLiteral("无法找到指定的文件夹"));
    EXPECT_EQ(rec.error->userInfo.value("path").toString(), root);
}

TEST(FileInfoCollecter, OwnTemporaryFoldersAreNoAddOns)
{
    // A killed replacement or unpack leaves these; they are neither listed
    // nor counted, nor is anything in them. Folders of other names are.
    QTemporaryDir dir;
    writeFile(dir.filePath("Foo/Foo.toc"), "toc");
    writeFile(dir.filePath(".Foo.qm-new-1a2b3c4d/Foo.toc"), "new");
    writeFile(dir.filePath(".Foo.qm-old-0f9e8d7c/Foo.toc"), "old");
    writeFile(dir.filePath(".unpack-a1B2c3/Foo/Foo.toc"), "unpacked");
    writeFile(dir.filePath(".Foo.toc.qm-new-1a2b3c4d"), "a file replacing another");
    writeFile(dir.filePath(".unpack-notours/x.lua"), "x");
    ScanRecorder rec;
    QStringList keys = scanToEnd(dir.path(), rec).keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{".unpack-notours", ".unpack-notours/x.lua", "Foo", "Foo/Foo.toc"}));
    EXPECT_EQ(rec.entries.size(), 4u);
}
