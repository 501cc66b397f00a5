/*
 * Exercises the static file operations of FWFileManager against real files, links, pipes and
 * folders, checking both the returned result and what is left on disk. The fixture builds its
 * trees with Qt and POSIX calls rather than through the facade, so a fault in the facade cannot
 * hide in the set-up. Failures reach a caller in two ways: an ordinary one gives false or an empty
 * result, often with an errno-style code in an FWError slot, while a misuse throws an
 * FWFileManagerException. Some tests need more than a scratch folder: an unprivileged user, a
 * second thread, another file system or the documents folder.
 */
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FileSystemFixtures.h"
#include "support/OrdinaryUser.h"
#include "support/TemporaryDir.h"
#include "utility/FWFileManager.h"

using platform::FWError;

// A kind of content the facade cannot write (no stream operators).
struct OpaqueContent {
    int x = 0;
};

namespace {

// GoogleTest builds a new fixture object for each test, so names such as "src.txt" or "tree" can
// be reused without one test seeing another's files.
class FWFileManagerTest : public ::testing::Test {
protected:
    QString p(const QString& rel) const { return tmp.filePath(rel); }

    // Makes missing parent folders first and truncates an existing file, so a second call on the
    // same path replaces its content. The ASSERT inside returns only from this helper: the calling
    // test records the failure but runs on.
    void write(const QString& rel, const QByteArray& bytes) const
    {
        const QString full = p(rel);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A file that cannot be opened gives "<missing>", not empty bytes, so a comparison can tell an
    // absent file from an empty one and the failure text shows which it was.
    QByteArray read(const QString& rel) const
    {
        QFile f(p(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The target text is stored as given, without being resolved or checked. Tests rely on this to
    // make relative links, dangling links and loops; the folder that is to hold the link must
    // already exist.
    void link(const QString& target, const QString& rel) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p(rel)).constData()), 0);
    }

    // Takes its list by value and sorts the copy. Folder listings promise no order, so both sides
    // of a comparison go through here.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }

    testsupport::TemporaryDir tmp;
};

// Both the name and the reason must match exactly, so rewording a message in the facade fails
// these checks. Only FWFileManagerException is caught; another exception type leaves the helper
// and fails the test as an uncaught one.
void expectMisuse(const std::function<void()>& call, const char* name, const char* reason)
{
    try {
        call();
        ADD_FAILURE() << "no exception for " << name;
    } catch (const FWFileManagerException& e) {
        EXPECT_EQ(e.name(), QString::fromUtf8(name));
        EXPECT_EQ(e.reason(), QString::fromUtf8(reason));
    }
}

} // namespace

TEST_F(FWFileManagerTest, CopyCreatesParentsAndNeverOverwrites)
{
    write("src.txt", "new");
    const QString dst = p("a/b/c/dst.txt");
    // None of a, b and c exists yet, so success also shows that the copy makes the whole chain of
    // parents.
    ASSERT_TRUE(FWFileManager::copyItemAtPath(p("src.txt"), dst));
    EXPECT_EQ(read("a/b/c/dst.txt"), "new");

    // An existing file is neither replaced nor touched, and the source stays.
    write("a/b/c/dst.txt", "old");
    FWError error;
    EXPECT_FALSE(FWFileManager::copyItemAtPath(p("src.txt"), dst, &error));
    EXPECT_EQ(read("a/b/c/dst.txt"), "old");
    EXPECT_EQ(read("src.txt"), "new");
    // The code in the slot is an errno value, which lets callers tell "already there" from other
    // failures.
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_FALSE(error.domain.isEmpty());

    // After the caller removes the target the same copy works.
    ASSERT_TRUE(FWFileManager::removeItemAtPath(dst));
    EXPECT_TRUE(FWFileManager::copyItemAtPath(p("src.txt"), dst));
    EXPECT_EQ(read("a/b/c/dst.txt"), "new");
}

// Copying a folder onto an existing one is refused as a whole, unlike a recursive shell copy,
// which would put the source inside the target.
TEST_F(FWFileManagerTest, CopyOfFolderIsNotMergedIntoAnExistingOne)
{
    write("tree/one.txt", "1");
    write("tree/sub/two.txt", "22");
    write("tree/.hidden", "h");
    write("target/keep.txt", "k");
    EXPECT_FALSE(FWFileManager::copyItemAtPath(p("tree"), p("target")));
    // Hidden entries are listed too, otherwise a stray copy of "tree/.hidden" would go unnoticed.
    EXPECT_EQ(sorted(QDir(p("target")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              QStringList{"keep.txt"});

    ASSERT_TRUE(FWFileManager::copyItemAtPath(p("tree"), p("copies/tree")));
    EXPECT_EQ(read("copies/tree/one.txt"), "1");
    EXPECT_EQ(read("copies/tree/sub/two.txt"), "22");
    EXPECT_EQ(read("copies/tree/.hidden"), "h");
    EXPECT_EQ(read("tree/sub/two.txt"), "22");
}

// Links are copied as links, never followed, and a destination inside the source folder is refused
// because such a copy would keep finding its own output.
TEST_F(FWFileManagerTest, CopyKeepsLinksAsLinksAndRefusesACopyIntoItself)
{
    write("outside/big.txt", "xxxxxxxx");
    write("tree/a.txt", "a");
    link(p("outside"), "tree/toOutside");
    link(p("tree"), "tree/loop"); // a loop that a copy following links would never finish
    ASSERT_TRUE(FWFileManager::copyItemAtPath(p("tree"), p("copy")));
    const QFileInfo copied(p("copy/toOutside"));
    EXPECT_TRUE(copied.isSymLink());
    // The copied link still points to the original outside folder, so the target was not rewritten
    // to a place within the copy.
    EXPECT_EQ(copied.symLinkTarget(), p("outside"));
    EXPECT_TRUE(QFileInfo(p("copy/loop")).isSymLink());

    EXPECT_FALSE(FWFileManager::copyItemAtPath(p("tree"), p("tree/inner/again")));
    EXPECT_FALSE(QFileInfo::exists(p("tree/inner/again")));
    // A link is no folder: a copy of it may go below its target.
    EXPECT_TRUE(FWFileManager::copyItemAtPath(p("tree/toOutside"), p("outside/linkCopy")));
    EXPECT_TRUE(QFileInfo(p("outside/linkCopy")).isSymLink());
}

// A copy that fails half-way leaves no half-made copy behind.
TEST_F(FWFileManagerTest, FailedCopyRemovesItsPartialCopy)
{
    write("tree/a.txt", "a");
    write("tree/sub/b.txt", "b");
    // The pipe lies one level down, so the failure comes from inside the tree and not from the
    // check of the top folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(p("tree/sub/pipe")).constData(), 0600), 0);  // cannot be copied
    FWError error;
    EXPECT_FALSE(FWFileManager::copyItemAtPath(p("tree"), p("out/tree"), &error));
    EXPECT_FALSE(QFileInfo::exists(p("out/tree")));
    // Only the copy itself is taken back. The parent "out", made on the way to the destination,
    // stays, as it does after a copy of a missing source.
    EXPECT_TRUE(QFileInfo(p("out")).isDir());
    EXPECT_FALSE(error.domain.isEmpty());
}

// Folders get their source's mode only once the whole tree is copied: a copy
// that fails after it made read-only folders can still take back all it made.
// Run as an ordinary user, since root is stopped by no mode.
TEST_F(FWFileManagerTest, FailedCopyOfReadOnlyFoldersLeavesNothing)
{
    const QString tree = p("tree");
    const QString out = p("out/tree");
    // The lambda reports through its return value: an empty string means success, and other text
    // names the step that failed. The check after it prints that text.
    const QString outcome = testsupport::runAsOrdinaryUser(tmp.path(), [&]() -> QString {
        // The raw system calls take bytes, so each path goes through the same file name encoding
        // that Qt uses.
        const auto native = [](const QString& path) { return QFile::encodeName(path); };
        const auto makeFile = [&](const QString& path) {
            const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
        };
        // 20 read-only folders, each holding a file, and an unreadable file among them.
        QString unreadable = tree + QStringLiteral("/unreadable");
        if (::mkdir(native(tree).constData(), 0755) != 0)
            return QStringLiteral("no source folder");
        for (int i = 0; i < 20; ++i) {
            // The number is padded to two digits, so i = 7 gives "d07" and the folders run from
            // "d00" to "d19".
            const QString folder = tree + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'));
            if (::mkdir(native(folder).constData(), 0755) != 0 || !makeFile(folder + QStringLiteral("/f.lua")))
                return QStringLiteral("could not lay out ") + folder;
            // Made after d09, so a file system that lists entries in order of creation has folders
            // both before and after it.
            if (i == 9 && !makeFile(unreadable))
                return QStringLiteral("could not lay out ") + unreadable;
        }
        // The fault shows only when a folder is copied before the file: the
        // listing's order goes by name on some file systems, so another
        // name may be needed.
        for (int attempt = 0;; ++attempt) {
            // Unsorted asks for the order in which the file system itself hands out entries, with
            // no sorting by Qt that would hide it.
            const QStringList order = QDir(tree).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
            // An index above 0 means that at least one folder comes before the file. At 0 the copy
            // would meet the unreadable file before it had made a folder, and the test would prove
            // nothing.
            if (order.indexOf(QFileInfo(unreadable).fileName()) > 0)
                break;
            const QString renamed = tree + QStringLiteral("/unreadable%1").arg(attempt);
            // Attempts 0 to 19 each try a new name, "unreadable0" to "unreadable19"; attempt 20
            // gives up, so the loop ends even where the file stays first.
            if (attempt == 20 || ::rename(native(unreadable).constData(), native(renamed).constData()) != 0)
                return QStringLiteral("the unreadable file is always listed first");
            unreadable = renamed;
        }
        // Modes are set last because an ordinary user cannot add files to a 0555 folder. The top
        // folder keeps 0755, so only the subfolders are read-only.
        for (int i = 0; i < 20; ++i)
            ::chmod(native(tree + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'))).constData(), 0555);
        ::chmod(native(unreadable).constData(), 0);

        FWError error;
        if (FWFileManager::copyItemAtPath(tree, out, &error))
            return QStringLiteral("an unreadable file was copied");
        // Insisting on EACCES makes sure the copy stopped at the unreadable file and not at some
        // earlier problem, such as a read-only folder it could not fill.
        if (error.code != EACCES)
            return QStringLiteral("another failure: ") + error.domain;
        // Looks from the parent "out" downwards, so leftovers under another name than the
        // destination's would show as well.
        const QStringList left = testsupport::treeListing(native(p("out")));
        if (!left.isEmpty())
            return QStringLiteral("the failed copy left %1 items: %2").arg(left.size()).arg(left.join(QStringLiteral(", ")));

        // Readable now: the whole copy, every folder with its source's mode.
        ::chmod(native(unreadable).constData(), 0644);
        // The same destination is used again. Since a copy refuses an existing target, this
        // success also confirms that the failed attempt left the name free.
        if (!FWFileManager::copyItemAtPath(tree, out, &error))
            return QStringLiteral("the copy failed: ") + error.domain;
        struct stat st {};
        // The mask 07777 drops the file type bits and keeps the permission bits, so a folder mode
        // of 040555 compares as 0555. The file is checked as well, because a folder given 0555 too
        // early could not have received it.
        if (::stat(native(out + QStringLiteral("/d07")).constData(), &st) != 0 || (st.st_mode & 07777) != 0555
            || ::access(native(out + QStringLiteral("/d07/f.lua")).constData(), R_OK) != 0)
            return QStringLiteral("a copied folder lacks its source's mode or its file");
        return QString();
    });
    EXPECT_TRUE(outcome.isEmpty()) << outcome.toStdString();
}

// Another writer that creates the destination between the copy's check and
// its create keeps its item: a failed copy removes only what it made itself.
TEST_F(FWFileManagerTest, FailedCopyKeepsWhatAnotherWriterCreated)
{
    // The two writers use different content, "mine" and "theirs", so the file found at the end
    // tells who made it.
    write("src.txt", "mine");
    write("srcdir/f.txt", "mine");
    // The outcome of a race depends on timing, hence many rounds: 200 with a file and 200 with a
    // folder.
    constexpr int kRounds = 400;
    int othersWon = 0;
    int othersLost = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds race over a file and odd rounds over a folder, since the two are created by
        // different system calls.
        const bool folder = round % 2 == 1;
        // Each round has its own destination, so an item left by one round cannot decide the next.
        // The folder "race" is not made here: in the first round it comes from the copy's own
        // creation of parents, and the other writer fails if it arrives before that.
        const QString dst = p(QStringLiteral("race/%1").arg(round));
        std::atomic<bool> go{false};
        // A plain bool is enough: the thread writes it, and this thread reads it only after
        // join(), which orders the two accesses.
        bool created = false;
        std::thread other([&] {
            // Spinning instead of sleeping lets the other writer start within moments of the copy,
            // which makes a collision likely.
            while (!go.load())
                ;
            const QByteArray name = QFile::encodeName(dst);
            // mkdir and open with O_EXCL both fail when the name is taken, so "created" is true
            // only if this thread itself made the item.
            if (folder) {
                created = ::mkdir(name.constData(), 0755) == 0;
            } else {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    created = ::write(fd, "theirs", 6) == 6;
                    ::close(fd);
                }
            }
        });
        go.store(true);
        const bool copied = FWFileManager::copyItemAtPath(p(folder ? "srcdir" : "src.txt"), dst);
        other.join();
        // When the other writer made nothing, it cannot have blocked the copy, so the copy has to
        // succeed.
        if (!created) {
            EXPECT_TRUE(copied) << "round " << round;
            continue;
        }
        ++othersWon;
        // The name was already taken by the other writer, so a reported success would mean the
        // copy had merged into or replaced that item.
        EXPECT_FALSE(copied) << "round " << round;
        const QFileInfo info(dst);
        // The conditional covers everything after it: a folder only has to be there still, while a
        // file must also hold "theirs". A file that exists with the content "mine" counts as lost.
        const bool kept = folder ? info.isDir() : info.isFile() && read(QStringLiteral("race/%1").arg(round)) == "theirs";
        if (!kept)
            ++othersLost;
    }
    // Losses are counted over all rounds and checked once, so a failure shows how often it
    // happened instead of one line per round.
    EXPECT_EQ(othersLost, 0) << "of " << othersWon << " items the other writer made first";
}

// Parents are made before the source is looked at, so a failed call still leaves new folders
// behind. Callers cannot take the presence of the parent as a sign of success.
TEST_F(FWFileManagerTest, CopyOrMoveOfMissingSourceFailsButLeavesNewParents)
{
    EXPECT_FALSE(FWFileManager::copyItemAtPath(p("missing"), p("made/for/copy/x")));
    EXPECT_TRUE(QFileInfo(p("made/for/copy")).isDir());
    EXPECT_FALSE(QFileInfo::exists(p("made/for/copy/x")));
    FWError error;
    EXPECT_FALSE(FWFileManager::moveItemAtPath(p("missing"), p("made/for/move/x"), &error));
    EXPECT_TRUE(QFileInfo(p("made/for/move")).isDir());
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(FWFileManagerTest, MoveCreatesParentsAndNeverReplaces)
{
    write("file.txt", "moving");
    write("existing.txt", "stays");
    // rename(2) alone would replace the existing file.
    EXPECT_FALSE(FWFileManager::moveItemAtPath(p("file.txt"), p("existing.txt")));
    EXPECT_EQ(read("existing.txt"), "stays");
    EXPECT_EQ(read("file.txt"), "moving");

    write("dir/inner/x.txt", "x");
    write("occupied/y.txt", "y");
    // The refused move must leave both sides whole: the source keeps its inner file, and nothing
    // from it appears in the occupied folder.
    EXPECT_FALSE(FWFileManager::moveItemAtPath(p("dir"), p("occupied")));
    EXPECT_TRUE(QFileInfo::exists(p("dir/inner/x.txt")));
    EXPECT_FALSE(QFileInfo::exists(p("occupied/inner")));

    ASSERT_TRUE(FWFileManager::moveItemAtPath(p("dir"), p("deep/new/place")));
    EXPECT_EQ(read("deep/new/place/inner/x.txt"), "x");
    EXPECT_FALSE(QFileInfo::exists(p("dir")));
    ASSERT_TRUE(FWFileManager::moveItemAtPath(p("file.txt"), p("deep/moved.txt")));
    EXPECT_EQ(read("deep/moved.txt"), "moving");
    EXPECT_FALSE(QFileInfo::exists(p("file.txt")));
}

// rename(2) cannot cross file systems, so here a move has to copy and then delete. The result
// should look the same as a plain rename, links included.
TEST_F(FWFileManagerTest, MoveAcrossFileSystemsCopiesThenRemoves)
{
    testsupport::SecondFileSystem other;
    // Only an ordinary user without a second file system skips the test. For root the assertion
    // below fails instead, because root is expected to be able to mount one.
    if (other.path().isEmpty() && ::geteuid() != 0)
        GTEST_SKIP() << "no second file system to move to (root mounts one)";
    ASSERT_FALSE(other.path().isEmpty());
    struct stat here {}, there {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.path()).constData(), &here), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other.path()).constData(), &there), 0);
    // Different device numbers prove that the two folders really lie on separate file systems; on
    // the same one a plain rename would pass the test unnoticed.
    ASSERT_NE(here.st_dev, there.st_dev);
    write("cross/sub/f.txt", "across");
    // The target is relative to the link's own folder, so it goes on working after the whole of
    // "cross" has moved.
    link(QStringLiteral("sub/f.txt"), "cross/rel-link");
    const QString target = other.filePath("in/cross");
    ASSERT_TRUE(FWFileManager::moveItemAtPath(p("cross"), target));
    EXPECT_FALSE(QFileInfo::exists(p("cross")));
    // read() looks only below the fixture's own folder, so files on the other file system are
    // opened directly.
    QFile f(other.filePath("in/cross/sub/f.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "across");
    EXPECT_TRUE(QFileInfo(other.filePath("in/cross/rel-link")).isSymLink());

    // Never replaces across file systems either.
    write("again.txt", "a");
    QFile occupied(other.filePath("occupied.txt"));
    ASSERT_TRUE(occupied.open(QIODevice::WriteOnly));
    occupied.close();
    EXPECT_FALSE(FWFileManager::moveItemAtPath(p("again.txt"), other.filePath("occupied.txt")));
    // The source is deleted only after a successful copy, so a refused move leaves it in place.
    EXPECT_TRUE(QFileInfo::exists(p("again.txt")));
}

TEST_F(FWFileManagerTest, CreateDirectories)
{
    EXPECT_TRUE(FWFileManager::createDirectoriesForPath(p("x/y/z")));
    EXPECT_TRUE(QFileInfo(p("x/y/z")).isDir());
    // std::filesystem::create_directories says false here; the facade says true.
    EXPECT_TRUE(FWFileManager::createDirectoriesForPath(p("x/y/z")));
    write("file", "f");
    FWError error;
    // An existing folder counts as success, but a file under that name does not, since the caller
    // could not put anything in it.
    EXPECT_FALSE(FWFileManager::createDirectoriesForPath(p("file"), &error));
    EXPECT_FALSE(error.domain.isEmpty());
    EXPECT_FALSE(FWFileManager::createDirectoriesForPath(p("file/below")));

    // Only the part before the last "/" is made: for "a/b/c.txt" that is "a/b", and the file
    // itself is not created.
    EXPECT_TRUE(FWFileManager::createDirectoriesForFileAtPath(p("a/b/c.txt")));
    EXPECT_TRUE(QFileInfo(p("a/b")).isDir());
    EXPECT_FALSE(QFileInfo::exists(p("a/b/c.txt")));
    // An empty path is an ordinary failure that returns false, unlike a trailing "/", which
    // throws.
    EXPECT_FALSE(FWFileManager::createDirectoriesForFileAtPath(QString()));
}

TEST_F(FWFileManagerTest, MisusesRaiseNamedExceptionsBeforeChangingAnything)
{
    write("src.txt", "s");
    expectMisuse([&] { FWFileManager::createDirectoriesForFileAtPath(p("a/b/")); }, "Invalid path",
                 "file path can't have a trailing '/'.");
    // The missing "a" shows that the path was checked before the first folder was made.
    EXPECT_FALSE(QFileInfo::exists(p("a")));
    expectMisuse([&] { FWFileManager::copyItemAtPath(p("src.txt"), p("c/d/")); }, "Invalid path",
                 "file path can't have a trailing '/'.");
    expectMisuse([&] { FWFileManager::moveItemAtPath(p("src.txt"), p("c/d/")); }, "Invalid path",
                 "file path can't have a trailing '/'.");
    EXPECT_FALSE(QFileInfo::exists(p("c")));
    EXPECT_TRUE(QFileInfo::exists(p("src.txt")));
    expectMisuse([&] { FWFileManager::renameItemAtPath(p("src.txt"), QStringLiteral("x/y")); }, "Invalid name",
                 "file name can't contain a '/'.");
    EXPECT_TRUE(QFileInfo::exists(p("src.txt")));
    // Two forms of "no content" are treated alike: an empty optional, and below it a QVariant that
    // holds no value.
    expectMisuse([&] { FWFileManager::writeFileAtPath(p("w.txt"), std::nullopt); }, "Invalid content",
                 "content can't be nil.");
    expectMisuse([&] { FWFileManager::writeFileAtPath(p("w.txt"), QVariant()); }, "Invalid content",
                 "content can't be nil.");
    EXPECT_FALSE(QFileInfo::exists(p("w.txt")));

    // An unsupported kind is found after the empty file was made.
    try {
        FWFileManager::writeFileAtPath(p("opaque/o.bin"), QVariant::fromValue(OpaqueContent{}));
        ADD_FAILURE() << "no exception";
    } catch (const FWFileManagerException& e) {
        EXPECT_EQ(e.name(), "Invalid content type");
        // The message is checked in pieces here, its start, the type name and its end; the call to
        // createFileAtPath further down compares the full text.
        EXPECT_TRUE(e.reason().startsWith("content of type ")) << e.reason().toStdString();
        EXPECT_TRUE(e.reason().contains("OpaqueContent"));
        EXPECT_TRUE(e.reason().endsWith(" is not handled."));
        // what() joins name and reason as "name: reason" in UTF-8, so code that knows only
        // std::exception still gets both.
        EXPECT_STREQ(e.what(), (e.name() + ": " + e.reason()).toUtf8().constData());
    }
    EXPECT_EQ(QFileInfo(p("opaque/o.bin")).size(), 0);
    // The expected text has the bare type name because OpaqueContent is declared outside any
    // namespace. Moving the struct into one would change the name and fail this comparison.
    expectMisuse([&] { FWFileManager::createFileAtPath(p("opaque/c.bin"), QVariant::fromValue(OpaqueContent{})); },
                 "Invalid content type", "content of type OpaqueContent is not handled.");
    EXPECT_TRUE(QFileInfo::exists(p("opaque/c.bin")));
}

TEST_F(FWFileManagerTest, RemoveItem)
{
    FWError error;
    // Removing something that is not there is a failure with ENOENT, whereas emptying a missing
    // folder, tested below, counts as success.
    EXPECT_FALSE(FWFileManager::removeItemAtPath(p("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);

    write("tree/a/b/c.txt", "c");
    write("tree/.h", "h");
    EXPECT_TRUE(FWFileManager::removeItemAtPath(p("tree")));
    EXPECT_FALSE(QFileInfo::exists(p("tree")));

    write("target/kept.txt", "k");
    // A link to a folder must go by itself; following it would delete "target/kept.txt".
    link(p("target"), "link");
    EXPECT_TRUE(FWFileManager::removeItemAtPath(p("link")));
    EXPECT_FALSE(QFileInfo(p("link")).isSymLink());
    EXPECT_EQ(read("target/kept.txt"), "k");
    // Also when named with a trailing "/", which would lead into the target.
    link(p("target"), "link");
    EXPECT_TRUE(FWFileManager::removeItemAtPath(p("link") + "/"));
    EXPECT_FALSE(QFileInfo(p("link")).isSymLink());
    EXPECT_EQ(read("target/kept.txt"), "k");
}

TEST_F(FWFileManagerTest, RemoveItemsInDirectoryKeepsTheFolder)
{
    // A missing folder has nothing to remove, so the call reports success and callers need no
    // check beforehand.
    EXPECT_TRUE(FWFileManager::removeItemsInDirectoryAtPath(p("missing")));
    ASSERT_TRUE(QDir().mkpath(p("box")));
    EXPECT_TRUE(FWFileManager::removeItemsInDirectoryAtPath(p("box")));

    write("box/a.txt", "a");
    write("box/.hidden", "h");
    write("box/sub/deep/x", "x");
    write("elsewhere/t.txt", "t");
    // The link leads out of the box, so "elsewhere/t.txt" survives only if links are deleted
    // without being entered.
    link(p("elsewhere"), "box/link");
    EXPECT_TRUE(FWFileManager::removeItemsInDirectoryAtPath(p("box")));
    EXPECT_TRUE(QFileInfo(p("box")).isDir());
    EXPECT_TRUE(QDir(p("box")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(read("elsewhere/t.txt"), "t");

    // A failure does not stop the others; the slot holds the failure.
    write("box/one", "1");
    write("box/two", "2");
    FWError error;
    // The missing path stands between two real ones. "box/two" has to go although the step before
    // it failed, and its success must not clear the ENOENT already in the slot.
    EXPECT_FALSE(FWFileManager::removeItemsAtPaths({p("box/one"), p("box/none"), p("box/two")}, &error));
    EXPECT_FALSE(QFileInfo::exists(p("box/one")));
    EXPECT_FALSE(QFileInfo::exists(p("box/two")));
    EXPECT_EQ(error.code, ENOENT);
    // With an empty list no removal can fail, so the result is true.
    EXPECT_TRUE(FWFileManager::removeItemsAtPaths({}));
}

TEST_F(FWFileManagerTest, RemoveItemsInDirectoryReportsAnEntryThatCannotGo)
{
    write("box/a.txt", "a");
    write("box/locked/inner.txt", "i");
    write("box/z.txt", "z");
    // The guard has to stay in scope until the checks below are done, as it stands for the
    // folder's locked state.
    testsupport::Unremovable locked(p("box/locked"));
    ASSERT_TRUE(locked.active());
    FWError error;
    EXPECT_FALSE(FWFileManager::removeItemsInDirectoryAtPath(p("box"), &error));
    // Both neighbours of the locked folder must be gone. Whatever order the listing takes, this
    // shows that the failure did not end the loop.
    EXPECT_FALSE(QFileInfo::exists(p("box/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(p("box/z.txt")));
    EXPECT_TRUE(QFileInfo(p("box/locked")).isDir());
    EXPECT_TRUE(QFileInfo(p("box")).isDir());
    EXPECT_NE(error.code, 0);
}

TEST_F(FWFileManagerTest, SizeOfDirectorySumsFilesAndSurvivesLinkLoops)
{
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(p("missing")), 0);
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(std::nullopt), 0);
    write("f.txt", "12345");
    // The path of a plain file gives 0, not the 5 bytes it holds: this call measures folders only.
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(p("f.txt")), 0);

    write("d/a", QByteArray(10, 'a'));
    write("d/s/b", QByteArray(200, 'b'));
    write("d/s/t/u/c", QByteArray(3000, 'c'));
    write("d/.hidden", QByteArray(4, 'h'));
    // 10 + 200 + 3000 + 4 = 3214. Each size fills a different digit, so a wrong sum points to the
    // file left out: 3210, for example, would mean the hidden one was missed.
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(p("d")), 3214);

    // A link to a folder counts as the folder, but a loop back up (or a second
    // link to a folder already counted) is not entered again.
    write("other/o", QByteArray(7, 'o'));
    link(p("other"), "d/toOther");
    link(p("d"), "d/s/up");
    link(p("other"), "d/s/toOtherAgain");
    // "other" is reached through two links but adds its 7 bytes once, and "d/s/up" leads back to
    // the start and adds nothing, so the sum is 3221.
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(p("d")), 3214 + 7);
    // A link to a file adds its own size (the length of its target text).
    link(QStringLiteral("a"), "d/fileLink");
    // The target text "a" is one byte long, which gives 3222. Following the link would have added
    // the 10 bytes of "d/a" a second time.
    EXPECT_EQ(FWFileManager::sizeOfDirectoryAtPath(p("d")), 3214 + 7 + 1);
}

// The queries differ in how they treat links. existsItemAtPath follows a link to its target, while
// existsItemOrLinkAtPath, the type checks and the attributes look at the link itself.
TEST_F(FWFileManagerTest, LinksExistenceAndTypes)
{
    write("dir/f", "f");
    link(p("dir"), "dirLink");
    link(p("nowhere"), "dangling");
    EXPECT_TRUE(FWFileManager::existsItemAtPath(p("dirLink")));
    // Although the link leads to a folder, the answer is no, so a caller that recurses into
    // folders on this check will not leave its tree through a link.
    EXPECT_FALSE(FWFileManager::isDirectoryItemAtPath(p("dirLink")));
    EXPECT_FALSE(FWFileManager::existsItemAtPath(p("dangling")));
    // A link whose target is gone still occupies its name, which matters before creating something
    // there.
    EXPECT_TRUE(FWFileManager::existsItemOrLinkAtPath(p("dangling")));
    EXPECT_TRUE(FWFileManager::existsItemOrLinkAtPath(p("dirLink")));
    EXPECT_TRUE(FWFileManager::existsItemOrLinkAtPath(p("dir/f")));
    EXPECT_FALSE(FWFileManager::existsItemOrLinkAtPath(p("missing")));
    EXPECT_FALSE(FWFileManager::existsItemOrLinkAtPath(QString()));
    EXPECT_TRUE(FWFileManager::isDirectoryItemAtPath(p("dir")));
    EXPECT_TRUE(FWFileManager::isFileItemAtPath(p("dir/f")));
    EXPECT_FALSE(FWFileManager::isFileItemAtPath(p("dir")));
    FWError error;
    EXPECT_FALSE(FWFileManager::isFileItemAtPath(p("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);

    const auto attributes = FWFileManager::attributesOfItemAtPath(p("dirLink"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->value(FWFileType).toString(), FWFileTypeSymbolicLink);
    EXPECT_EQ(FWFileManager::sizeOfItemAtPath(p("dir/f")), 1);
    EXPECT_TRUE(FWFileManager::creationDateOfItemAtPath(p("dir/f"))->isValid());
    // A missing item gives an empty optional, which keeps it apart from an empty file with size 0.
    EXPECT_FALSE(FWFileManager::sizeOfItemAtPath(p("missing")));
    EXPECT_TRUE(FWFileManager::isReadableItemAtPath(p("dir/f")));
    EXPECT_FALSE(FWFileManager::isExecutableItemAtPath(p("dir/f")));
    EXPECT_EQ(FWFileManager::urlForItemAtPath(p("dir/f")), QUrl::fromLocalFile(p("dir/f")));
}

TEST_F(FWFileManagerTest, EmptinessOfFilesAndFolders)
{
    write("empty.txt", "");
    write("full.txt", "x");
    ASSERT_TRUE(QDir().mkpath(p("emptyDir")));
    write("hiddenOnly/.h", "");
    EXPECT_TRUE(FWFileManager::isEmptyItemAtPath(p("empty.txt")));
    EXPECT_FALSE(FWFileManager::isEmptyItemAtPath(p("full.txt")));
    EXPECT_TRUE(FWFileManager::isEmptyItemAtPath(p("emptyDir")));
    // A hidden entry is enough to make a folder non-empty, even when that file itself has no
    // bytes.
    EXPECT_FALSE(FWFileManager::isEmptyItemAtPath(p("hiddenOnly")));
    // False is also the answer for a missing item, so it does not prove that there is content.
    EXPECT_FALSE(FWFileManager::isEmptyItemAtPath(p("missing")));
}

TEST_F(FWFileManagerTest, ListingsAndFilters)
{
    write("l/x.txt", "");
    write("l/x.txt.bak", "");
    write("l/Y.TXT", "");
    write("l/.hidden", "");
    write("l/readme", "");
    write("l/sub/inner.txt", "");
    link(p("l/x.txt"), "l/link.txt");

    // Listings give full paths rather than bare names, and include hidden entries, folders and
    // links.
    EXPECT_EQ(sorted(FWFileManager::listItemsInDirectoryAtPath(p("l"), false)),
              sorted({p("l/x.txt"), p("l/x.txt.bak"), p("l/Y.TXT"), p("l/.hidden"), p("l/readme"), p("l/sub"),
                      p("l/link.txt")}));
    const QStringList deep = FWFileManager::listItemsInDirectoryAtPath(p("l"), true);
    // The seven entries of the top level plus "sub/inner.txt".
    EXPECT_EQ(deep.size(), 8);
    EXPECT_TRUE(deep.contains(p("l/sub/inner.txt")));
    EXPECT_TRUE(FWFileManager::listItemsInDirectoryAtPath(p("missing"), true).isEmpty());
    EXPECT_TRUE(FWFileManager::listItemsInDirectoryAtPath(p("l/readme"), false).isEmpty());

    // Links and folders are no files.
    EXPECT_EQ(sorted(FWFileManager::listFilesInDirectoryAtPath(p("l"))),
              sorted({p("l/x.txt"), p("l/x.txt.bak"), p("l/Y.TXT"), p("l/.hidden"), p("l/readme")}));
    // The extension may be given with or without its dot and in either case. Only the last
    // extension counts, so "x.txt.bak" is not matched by "txt".
    for (const QString ext : {".TXT", "txt", ".txt"})
        EXPECT_EQ(sorted(FWFileManager::listFilesInDirectoryAtPathWithExtension(p("l"), ext)),
                  sorted({p("l/x.txt"), p("l/Y.TXT")}))
            << ext.toStdString();
    EXPECT_EQ(FWFileManager::listFilesInDirectoryAtPathWithPrefix(p("l"), p("l/rea")), QStringList{p("l/readme")});
    EXPECT_TRUE(FWFileManager::listFilesInDirectoryAtPathWithPrefix(p("l"), "rea").isEmpty()); // the whole path counts
    // An empty prefix selects nothing rather than everything, and the same holds for an empty
    // suffix below.
    EXPECT_TRUE(FWFileManager::listFilesInDirectoryAtPathWithPrefix(p("l"), "").isEmpty());
    // "x.txt" matches although its path ends in "txt": the suffix is also tried on the path
    // without its last extension, here ".../x". The ".bak" check below matches on the whole path.
    EXPECT_EQ(sorted(FWFileManager::listFilesInDirectoryAtPathWithSuffix(p("l"), "x")),
              sorted({p("l/x.txt")}));
    EXPECT_EQ(FWFileManager::listFilesInDirectoryAtPathWithSuffix(p("l"), ".bak"), QStringList{p("l/x.txt.bak")});
    EXPECT_TRUE(FWFileManager::listFilesInDirectoryAtPathWithSuffix(p("l"), "").isEmpty());

    EXPECT_TRUE(FWFileManager::removeFilesInDirectoryAtPathWithExtension(p("l"), "txt"));
    EXPECT_FALSE(QFileInfo::exists(p("l/x.txt")));
    EXPECT_TRUE(QFileInfo::exists(p("l/x.txt.bak")));
    EXPECT_TRUE(FWFileManager::removeFilesInDirectoryAtPath(p("l")));
    EXPECT_TRUE(QFileInfo(p("l/sub")).isDir());
    // The link's name ends in ".txt" and its target is already deleted, yet it remains, because
    // both removals take regular files only. isSymLink() is true for a dangling link as well.
    EXPECT_TRUE(QFileInfo(p("l/link.txt")).isSymLink());
}

TEST_F(FWFileManagerTest, DestructiveOperationsRefuseAMissingPath)
{
    const QString docs = FWFileManager::pathForDocumentsDirectory();
    ASSERT_FALSE(docs.isEmpty());
    ASSERT_TRUE(QDir().mkpath(docs));
    // This file stands guard: if a destructive call took a missing path for the documents folder,
    // as read-only calls do, the file would be deleted or changed place.
    const QString keep = docs + "/qm-utility-keep.txt";
    {
        QFile f(keep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // Read-only operations take a missing path as the documents folder.
    EXPECT_TRUE(FWFileManager::existsItemAtPath(std::nullopt));
    EXPECT_TRUE(FWFileManager::isDirectoryItemAtPath(std::nullopt));
    EXPECT_TRUE(FWFileManager::listItemsInDirectoryAtPath(std::nullopt, false).contains(keep));
    EXPECT_EQ(FWFileManager::absolutePath(std::nullopt), docs);
    // A relative path comes back unchanged; it is not joined to the documents folder or the
    // current one.
    EXPECT_EQ(FWFileManager::absolutePath(QStringLiteral("rel/x")), "rel/x");

    write("src.txt", "s");
    // Both forms of a missing path are tried, an empty optional and an optional holding a null
    // string.
    for (const FWPath& missing : {FWPath(), FWPath(QString())}) {
        FWError error;
        EXPECT_FALSE(FWFileManager::removeItemAtPath(missing, &error));
        EXPECT_EQ(error.code, EINVAL);
        EXPECT_FALSE(FWFileManager::removeItemsInDirectoryAtPath(missing));
        EXPECT_FALSE(FWFileManager::removeFilesInDirectoryAtPath(missing));
        // The filters in this group are chosen to fit the guard file: its extension is "txt", its
        // full path starts with docs, and its name without the extension ends in "keep". A
        // fallback to the documents folder would therefore really delete it.
        EXPECT_FALSE(FWFileManager::removeFilesInDirectoryAtPathWithExtension(missing, "txt"));
        EXPECT_FALSE(FWFileManager::removeFilesInDirectoryAtPathWithPrefix(missing, docs));
        EXPECT_FALSE(FWFileManager::removeFilesInDirectoryAtPathWithSuffix(missing, "keep"));
        EXPECT_FALSE(FWFileManager::moveItemAtPath(missing, p("moved")));
        EXPECT_FALSE(FWFileManager::moveItemAtPath(p("src.txt"), missing));
        EXPECT_FALSE(FWFileManager::copyItemAtPath(missing, p("copied")));
        EXPECT_FALSE(FWFileManager::copyItemAtPath(p("src.txt"), missing));
        EXPECT_FALSE(FWFileManager::renameItemAtPath(missing, "renamed"));
        EXPECT_FALSE(FWFileManager::writeFileAtPath(missing, QStringLiteral("x")));
        EXPECT_FALSE(FWFileManager::createFileAtPath(missing));
    }
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_TRUE(QFileInfo::exists(p("src.txt")));
    EXPECT_FALSE(QFileInfo::exists(p("moved")));
    EXPECT_FALSE(QFileInfo::exists(p("copied")));
    // The guard file was not made through p(), so the test removes it itself.
    QFile::remove(keep);
}

TEST_F(FWFileManagerTest, CreateRenameWriteAndRead)
{
    write("exists.txt", "original");
    EXPECT_FALSE(FWFileManager::createFileAtPath(p("exists.txt")));
    EXPECT_EQ(read("exists.txt"), "original");
    // Passing content makes no difference: creating never overwrites, and writeFileAtPath is the
    // call that does.
    EXPECT_FALSE(FWFileManager::createFileAtPath(p("exists.txt"), QVariant(QStringLiteral("other"))));
    EXPECT_EQ(read("exists.txt"), "original");

    EXPECT_TRUE(FWFileManager::createFileAtPath(p("new/dir/empty")));
    EXPECT_EQ(QFileInfo(p("new/dir/empty")).size(), 0);
    EXPECT_TRUE(FWFileManager::createFileAtPath(p("new/text.txt"), QVariant(QStringLiteral("中文"))));
    EXPECT_EQ(read("new/text.txt"), QStringLiteral("中文").toUtf8());
    EXPECT_EQ(FWFileManager::readFileAtPath(p("new/text.txt")), QStringLiteral("中文"));
    EXPECT_EQ(FWFileManager::readFileAtPathAsString(p("new/text.txt")), QStringLiteral("中文"));

    // Writing replaces the content of an existing file.
    EXPECT_TRUE(FWFileManager::writeFileAtPath(p("exists.txt"), QVariant(QByteArray("\x00\xFF", 2))));
    // The length 2 is given because the first byte is zero and would end a C string at once. The
    // byte FF cannot occur in UTF-8, so the bytes read back as data while the text reader below
    // returns nothing.
    EXPECT_EQ(FWFileManager::readFileAtPathAsData(p("exists.txt")), QByteArray("\x00\xFF", 2));
    EXPECT_FALSE(FWFileManager::readFileAtPath(p("exists.txt"))); // no UTF-8
    FWError error;
    EXPECT_FALSE(FWFileManager::readFileAtPathAsData(p("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
    // "new" exists but is a folder, which has no content to read, so the result is empty here too.
    EXPECT_FALSE(FWFileManager::readFileAtPathAsData(p("new")));

    // A write that cannot happen (a file stands where the folder should be)
    // says so.
    EXPECT_FALSE(FWFileManager::writeFileAtPath(p("exists.txt/below.txt"), QVariant(QStringLiteral("x"))));

    EXPECT_TRUE(FWFileManager::renameItemAtPath(p("new/text.txt"), "renamed.txt"));
    EXPECT_TRUE(QFileInfo::exists(p("new/renamed.txt")));
    // "dir" already exists in the folder "new", and a rename refuses a taken name just as a move
    // does.
    EXPECT_FALSE(FWFileManager::renameItemAtPath(p("new/renamed.txt"), "dir"));
    EXPECT_TRUE(QFileInfo::exists(p("new/renamed.txt")));
}

TEST_F(FWFileManagerTest, StructuredContentRoundTrips)
{
    // Mixes text outside ASCII, whole and fractional numbers, a boolean and a nested list with raw
    // bytes, so the round trip covers several property list types.
    const QVariantMap dict{{"name", "插件"}, {"count", 3}, {"ratio", 0.5}, {"on", true},
                           {"list", QVariantList{1, "two", QByteArray("3")}}};
    ASSERT_TRUE(FWFileManager::writeFileAtPath(p("d.plist"), QVariant(dict)));
    const auto readDict = FWFileManager::readFileAtPathAsDictionary(p("d.plist"));
    ASSERT_TRUE(readDict);
    EXPECT_EQ(readDict->value("name").toString(), "插件");
    EXPECT_EQ(readDict->value("count").toLongLong(), 3);
    EXPECT_EQ(readDict->value("list").toList().at(2).toByteArray(), "3");
    // The typed readers check the kind of the outermost value, so a dictionary file is not read as
    // an array, nor an array file as a dictionary.
    EXPECT_FALSE(FWFileManager::readFileAtPathAsArray(p("d.plist")));
    EXPECT_TRUE(FWFileManager::readFileAtPathAsMutableDictionary(p("d.plist")));

    ASSERT_TRUE(FWFileManager::writeFileAtPath(p("l.plist"), QVariant(QStringList{"a", "b"})));
    // A QStringList is written as a plain array, and comes back as a list of variants.
    EXPECT_EQ(FWFileManager::readFileAtPathAsArray(p("l.plist")), (QVariantList{"a", "b"}));
    EXPECT_FALSE(FWFileManager::readFileAtPathAsDictionary(p("l.plist")));
    EXPECT_FALSE(FWFileManager::readFileAtPathAsArray(p("missing.plist")));

    // A dictionary holding what a property list cannot hold is not written.
    EXPECT_FALSE(FWFileManager::writeFileAtPath(p("bad.plist"), QVariant(QVariantMap{{"x", QVariant::fromValue(nullptr)}})));

    const QDateTime when(QDate(2015, 3, 3), QTime(14, 5, 9));
    ASSERT_TRUE(FWFileManager::writeFileAtPath(p("model.bin"), QVariant(when)));
    // A bare date is neither a dictionary nor a list, and it is read back through the reader for
    // custom models. That reader refuses the property list written above.
    EXPECT_EQ(FWFileManager::readFileAtPathAsCustomModel(p("model.bin")), QVariant(when));
    EXPECT_FALSE(FWFileManager::readFileAtPathAsCustomModel(p("d.plist")));

    write("j.json", R"({"a":[1,null]})");
    const auto json = FWFileManager::readFileAtPathAsJSON(p("j.json"));
    ASSERT_TRUE(json);
    // A JSON null stays in the list as a variant holding nullptr, so it keeps its position and
    // differs from a variant without a value.
    EXPECT_EQ(json->toMap().value("a").toList().at(1).metaType().id(), QMetaType::Nullptr);
    write("bad.json", "{");
    FWError error;
    EXPECT_FALSE(FWFileManager::readFileAtPathAsJSON(p("bad.json"), &error));
    EXPECT_TRUE(error.domain.isEmpty()); // a parse error is not reported in the slot
}

TEST_F(FWFileManagerTest, StandardFoldersAreWorkedOutOnceAndAgree)
{
    // Sized before the threads start and never resized after, so each thread can write its own
    // element without a lock.
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = FWFileManager::pathForCachesDirectory(); });
    // All threads must have ended before the results are read.
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(seen.front().isEmpty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const QString& s) { return s == seen.front(); }));
    EXPECT_FALSE(FWFileManager::pathForApplicationSupportDirectory().isEmpty());
    EXPECT_EQ(FWFileManager::pathForTemporaryDirectory(), QDir::tempPath());
    // Slashes around the added part are trimmed: "/x/" gives one separator in front and none at
    // the end.
    EXPECT_EQ(FWFileManager::pathForCachesDirectoryWithPath("/x/"), FWFileManager::pathForCachesDirectory() + "/x");
    // ".plist" is added only to a name without an extension, so "Info.xml" below is kept as it is.
    EXPECT_EQ(FWFileManager::pathForPlistNamed("Info"), FWFileManager::pathForMainBundleDirectory() + "/Info.plist");
    EXPECT_EQ(FWFileManager::pathForPlistNamed("Info.xml"), FWFileManager::pathForMainBundleDirectory() + "/Info.xml");
}
