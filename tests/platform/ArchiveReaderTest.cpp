/*
 * Builds small ZIP, 7z and RAR files, runs extraction operations on them and checks the returned
 * flag, the error code and what lies on disk afterwards. The ArchiveReader tests work in a Sandbox
 * whose target folder starts with an installed.txt holding "old", so an untouched destination can
 * be told from a replaced one. A listing used for comparison has to be taken once the archive is
 * written, because the archive lies in the same root. Tables pair a recipe for an archive with the
 * expected outcome, and a fresh Sandbox per row keeps one case from affecting the next. Caps set
 * through setLimits or setMaxEntrySize hold for the whole process, so the tests that change them
 * put them back before they check the result.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include "platform/AtomicOutputFile.h"
#include "platform/ArchiveReader.h"
#include "support/ArchiveBuilder.h"
#include "support/RarWriter.h"

using platform::ArchiveReader;
using platform::FWError;
using testsupport::ArchiveBuilder;
using testsupport::RarWriter;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// A temporary folder with a target folder inside it; everything an
// extraction writes must stay in the target.
class Sandbox {
public:
    // Gives the folder its starting state: a target with one installed file. The content "old" is
    // what the refusal tests read back to show that a failed extraction did not touch its
    // destination.
    Sandbox()
    {
        QDir().mkpath(target());
        writeBytes(target() + "/installed.txt", "old");
    }
    QString root() const { return m_dir.path(); }
    QString target() const { return m_dir.path() + "/target"; }
    QString installed() const { return target() + "/installed.txt"; }
    // Where a test puts the archive it reads.
    QString download() const { return root() + "/download"; }
    // Writes the archive there by `make` (given the path and the root) and
    // notes the listing before anything reads it.
    template <class Make>
    bool make(const Make& make)
    {
        // The order matters: the archive is written inside the root, so a listing taken earlier
        // would lack "download" and every later comparison would report it as a stray file.
        const bool made = make(download(), root());
        m_before = listing();
        return made;
    }
    // Empty until make() has run. Tests that write the archive themselves call listing() directly
    // instead.
    const QSet<QString>& before() const { return m_before; }

    // Every path below the root (hidden ones and links included).
    QSet<QString> listing() const
    {
        // Paths are relative to the root, for example "download" and "target/installed.txt". A
        // name such as "../x" resolved from the target would land at "x" in the root and show up
        // here. Hidden names are included so that a leftover temporary file with a leading dot is
        // seen too.
        QSet<QString> paths;
        QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.insert(QDir(root()).relativeFilePath(it.next()));
        return paths;
    }

private:
    // Removed with everything in it when the Sandbox goes out of scope, which is why the loops
    // below declare a new one in each pass.
    QTemporaryDir m_dir;
    QSet<QString> m_before;
};

// Stands for a download that returned an error page in place of the archive. It has none of the
// three formats' signatures, so the expected outcome is a failure to open, not a failure to read.
QByteArray htmlPage()
{
    return "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
           "<body><h1>Not Found</h1></body></html>\n";
}

// Returns exactly `size` bytes of repeatable text that varies along its length: "0 7919 15838 "
// and so on, cut off at the end. The product i * 7919 fits an int up to i = 271181, which is more
// than two million bytes of text; the largest request here is 300000.
QByteArray bulk(int size)
{
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += QByteArray::number(i * 7919) + ' ';
    return data.left(size);
}

// Selects which extraction operation a crafted archive is run through.
enum class Format { Zip, SevenZip, Rar };

// One crafted archive whose first (or asked-for) entry is the fault.
struct Crafted {
    const char* label;
    Format format;
    // Writes the archive; `root` is the folder around the target.
    std::function<bool(const QString& path, const QString& root)> make;
    ArchiveReader::ErrorCode code; // of the first-entry / named-entry / RAR operation
    // May hold "{root}", which the loop replaces with the sandbox path, since that path is not
    // known when the table is built.
    QString asked = QString();     // 7z: the entry asked for
    // When false, the whole-ZIP operation has to return false as well. When true, it has to
    // succeed and pass the faulty entry over.
    bool opens = true;             // ZIP: the archive itself is readable
};

// The bad entry comes first so that the first-entry operations meet it. The good one behind it
// shows whether a whole-ZIP extraction carries on after passing the bad one over.
bool zipWith(const QString& path, const QString& badName, const QByteArray& data = "evil")
{
    return ArchiveBuilder().file(badName, data).file("good.txt", "good").write(path);
}

// The 7z operation looks an entry up by name, so each row also gives the name to ask for. An entry
// stored as "..\\x" is asked for as "../x" and is expected to be refused, not reported as missing:
// names are compared with forward slashes.
bool sevenZipWith(const QString& path, const QString& badName)
{
    return ArchiveBuilder(ArchiveBuilder::Format::SevenZip).file(badName, "evil").file("good.txt", "good").write(path);
}

// Long and distinctive enough to be found again inside an archive that stores it uncompressed.
// mid(10) leaves "123456789-abcdefghij", the part the tests look up in order to damage it.
const QByteArray kCrcData = "CRC-DATA-0123456789-abcdefghij";

} // namespace

// The crafted archives, each run through the operation of its format (for
// ZIP the first entry into a fixed file, whose name plays no part): it
// fails with the expected code, leaves the installed file as it was and
// writes nothing outside the target (and, for the whole-ZIP operation,
// passes the entry over and still writes the good one).
TEST(ArchiveReader, CraftedArchivesAreRefusedAndWriteNothingOutside)
{
    using E = ArchiveReader::ErrorCode;
    // The makers receive the archive path and the sandbox root; just the absolute-path rows need
    // the root. A bare {} before false leaves `asked` empty, as ZIP rows do not use it.
    const std::vector<Crafted> cases = {
        {"zip link", Format::Zip,
         [](auto p, auto) { return ArchiveBuilder().link("lnk", "../outside").file("good.txt", "good").write(p); },
         E::kEntryRefused},
        {"zip device", Format::Zip,
         [](auto p, auto) { return ArchiveBuilder().device("dev").file("good.txt", "good").write(p); },
         E::kEntryRefused},
        {"zip encrypted", Format::Zip,
         [](auto p, auto) { return ArchiveBuilder().encrypted("secret").file("a.txt", "evil").write(p); },
         E::kEntryRefused},
        {"zip bad CRC", Format::Zip,
         [](auto p, auto) {
             // stored() keeps the text readable in the file, so a byte of it can be changed while
             // the recorded CRC stays as it was. The mismatch can be known only after the data has
             // been read, hence kReadFailed and not kEntryRefused.
             return ArchiveBuilder().stored().file("a.txt", kCrcData).file("good.txt", "good").write(p)
                 && testsupport::flipByteOf(p, kCrcData.mid(10));
         },
         E::kReadFailed},
        {"zip truncated", Format::Zip,
         [](auto p, auto) {
             // A ZIP keeps its central directory at the end, so cutting the file in half removes
             // it and the archive cannot be opened at all. That is why this row also sets `opens`
             // to false.
             return ArchiveBuilder().file("a.txt", bulk(20000)).write(p)
                 && testsupport::truncateFile(p, QFileInfo(p).size() / 2);
         },
         E::kOpenFailed, {}, false},
        {"zip HTML page", Format::Zip, [](auto p, auto) { return writeBytes(p, htmlPage()); }, E::kOpenFailed, {},
         false},

        {"7z ../x", Format::SevenZip, [](auto p, auto) { return sevenZipWith(p, "../x"); }, E::kEntryRefused, "../x"},
        {"7z /abs", Format::SevenZip, [](auto p, auto root) { return sevenZipWith(p, root + "/abs.txt"); },
         E::kEntryRefused, "{root}/abs.txt"},
        {"7z a/../../x", Format::SevenZip, [](auto p, auto) { return sevenZipWith(p, "a/../../x"); },
         E::kEntryRefused, "a/../../x"},
        {"7z link", Format::SevenZip,
         [](auto p, auto) {
             // No good entry is needed here, because the operation deals with the one entry it is
             // asked for.
             return ArchiveBuilder(ArchiveBuilder::Format::SevenZip).link("lnk", "/etc/passwd").write(p);
         },
         E::kEntryRefused, "lnk"},
        {"7z backslash ..\\x", Format::SevenZip, [](auto p, auto) { return sevenZipWith(p, "..\\x"); },
         E::kEntryRefused, "../x"},
        {"7z damaged data", Format::SevenZip,
         [](auto p, auto) {
             // A 7z file begins with a 32-byte signature header, so offset 40 falls in the packed
             // data behind it. The archive still opens, and the damage shows when the entry is
             // read.
             return ArchiveBuilder(ArchiveBuilder::Format::SevenZip).file("a.txt", bulk(4000)).write(p)
                 && testsupport::flipByteAt(p, 40);
         },
         E::kReadFailed, "a.txt"},
        {"7z truncated", Format::SevenZip,
         [](auto p, auto) {
             // Unlike the truncated ZIP this expects kReadFailed: the signature at the start is
             // intact, so the file is taken for a 7z, and the missing end is met while reading.
             return ArchiveBuilder(ArchiveBuilder::Format::SevenZip).file("a.txt", bulk(20000)).write(p)
                 && testsupport::truncateFile(p, QFileInfo(p).size() / 2);
         },
         E::kReadFailed, "a.txt"},
        {"7z HTML page", Format::SevenZip, [](auto p, auto) { return writeBytes(p, htmlPage()); }, E::kOpenFailed,
         "a.txt"},

        {"rar ../x", Format::Rar, [](auto p, auto) { return RarWriter().file("../x", "evil").write(p); },
         E::kEntryRefused},
        {"rar /abs", Format::Rar, [](auto p, auto root) { return RarWriter().file(root + "/abs.txt", "evil").write(p); },
         E::kEntryRefused},
        {"rar a/../../x", Format::Rar, [](auto p, auto) { return RarWriter().file("a/../../x", "evil").write(p); },
         E::kEntryRefused},
        {"rar link", Format::Rar, [](auto p, auto) { return RarWriter().link("lnk", "../outside").write(p); },
         E::kEntryRefused},
        {"rar device", Format::Rar, [](auto p, auto) { return RarWriter().device("dev").write(p); },
         E::kEntryRefused},
        {"rar backslash ..\\x", Format::Rar, [](auto p, auto) { return RarWriter().file("..\\x", "evil").write(p); },
         E::kEntryRefused},
        {"rar GBK name without Unicode flag", Format::Rar,
         [](auto p, auto) { return RarWriter().rawNameFile("\xD6\xD0\xCE\xC4.txt", "evil").write(p); },
         E::kEntryRefused},
        {"rar encrypted", Format::Rar, [](auto p, auto) { return RarWriter().encryptedFile("a.txt", "evil").write(p); },
         E::kEntryRefused},
        {"rar bad CRC", Format::Rar, [](auto p, auto) { return RarWriter().badCrcFile("a.txt", kCrcData).write(p); },
         E::kReadFailed},
        {"rar truncated", Format::Rar,
         [](auto p, auto) {
             // RAR entries follow one another with no directory at the end, so the cut falls
             // within the data of the only entry. The part that could be read must not be left in
             // the target.
             return RarWriter().file("a.txt", bulk(20000)).write(p)
                 && testsupport::truncateFile(p, QFileInfo(p).size() / 2);
         },
         E::kReadFailed},
        {"rar HTML page", Format::Rar, [](auto p, auto) { return writeBytes(p, htmlPage()); }, E::kOpenFailed},
    };

    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox box;
        ASSERT_TRUE(box.make(c.make));
        const QString archive = box.download();
        const QSet<QString>& before = box.before();

        FWError error;
        // Starts as true so that a case for which no operation ran would fail the check below.
        bool ok = true;
        switch (c.format) {
        case Format::Zip:
            ok = ArchiveReader::extractFirstZipEntry(archive, box.installed(), nullptr, &error);
            break;
        case Format::SevenZip:
            // The replacement is made on a copy, as the table is const. With a root of /tmp/t,
            // "{root}/abs.txt" becomes "/tmp/t/abs.txt", the same name the maker put in the
            // archive.
            ok = ArchiveReader::extract7zEntry(archive, QString(c.asked).replace("{root}", box.root()),
                                               box.installed(), &error);
            break;
        case Format::Rar:
            ok = ArchiveReader::extractRarToFolder(archive, box.target(), &error);
            break;
        }
        EXPECT_FALSE(ok);
        // The code is compared, not just the failure: a refused entry that came back as
        // kReadFailed would mean it was stopped by accident and not by the rule under test.
        EXPECT_EQ(error.code, c.code) << error.userInfo.value("reason").toString().toStdString();
        EXPECT_EQ(readBytes(box.installed()), "old");
        // Covers the target as well as its surroundings, so a partial or temporary file left by
        // the failed operation counts as a difference.
        EXPECT_EQ(box.listing(), before);

        // The same sandbox can serve again because the checks above established that the first
        // operation left it unchanged; `before` still describes it.
        if (c.format == Format::Zip) {
            ArchiveReader::FolderResult result;
            const bool opened = ArchiveReader::extractZipToFolder(archive, box.target(), {}, &result);
            EXPECT_EQ(opened, c.opens);
            // Built up from the old listing: an archive that does not open adds nothing, and one
            // that opens adds good.txt if it has it.
            QSet<QString> expected = before;
            if (c.opens) {
                EXPECT_EQ(result.passedOver.size(), 1);
                // Some crafted ZIPs hold the faulty entry alone, such as the encrypted one. With
                // an entry count of 1 there is nothing left to write, and the listing must stay as
                // it was.
                if (result.entryCount == 2) {
                    EXPECT_EQ(readBytes(box.target() + "/good.txt"), "good");
                    expected.insert("target/good.txt");
                }
            }
            EXPECT_EQ(box.listing(), expected);
        }
    }
}

// One entry into a fixed destination: its name decides nothing, so names
// that are no UTF-8 (GBK from Chinese archivers) or unsafe as paths are
// read; wherever the name is a path they are still refused.
TEST(ArchiveReader, FixedDestinationTakesTheFirstEntryWhateverItsName)
{
    struct Case {
        const char* label;
        std::function<bool(const QString& path, const QString& root)> make;
    };
    const Case cases[] = {
        {"../x", [](auto p, auto) { return zipWith(p, "../x"); }},
        {"/abs", [](auto p, auto root) { return zipWith(p, root + "/abs.txt"); }},
        {"a/../../x", [](auto p, auto) { return zipWith(p, "a/../../x"); }},
        {"..\\x", [](auto p, auto) { return zipWith(p, "..\\x"); }},
        {"control character", [](auto p, auto) { return zipWith(p, "a\x01b.txt"); }},
        {"GBK name without UTF-8 flag",
         [](auto p, auto) {
             // The name is given in UTF-8 and written in code page 936, so the bytes in the
             // archive are GBK and not valid UTF-8.
             return ArchiveBuilder().nameCharset("CP936").file(u8"中文.txt", "evil").file("good.txt", "good").write(p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox box;
        ASSERT_TRUE(box.make(c.make));
        const QString& archive = box.download();
        QString name;
        FWError error;
        // The four operations below run in turn on one sandbox. This one replaces the content of
        // installed.txt but adds no path, so the listing can still be compared with the one from
        // before.
        EXPECT_TRUE(ArchiveReader::extractFirstZipEntry(archive, box.installed(), &name, &error))
            << error.userInfo.value("reason").toString().toStdString();
        // Even a name that cannot be read as UTF-8 has to be reported as something, not as an
        // empty string.
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(readBytes(box.installed()), "evil");
        EXPECT_EQ(ArchiveReader::readFirstZipEntry(archive, 1024), QByteArray("evil"));
        EXPECT_EQ(box.listing(), box.before());

        // Where the name is the path: refused, or passed over.
        EXPECT_FALSE(ArchiveReader::extractFirstZipEntryToFolder(archive, box.target(), nullptr, &error));
        EXPECT_EQ(error.code, ArchiveReader::kEntryRefused);
        EXPECT_EQ(box.listing(), box.before());
        ArchiveReader::FolderResult result;
        // A refused entry does not fail the whole-ZIP operation: it returns true and records the
        // name in passedOver.
        EXPECT_TRUE(ArchiveReader::extractZipToFolder(archive, box.target(), {}, &result));
        EXPECT_EQ(result.passedOver.size(), 1);
        EXPECT_EQ(readBytes(box.target() + "/good.txt"), "good");
        // Exactly one path is added. A bad name that had been followed would add a second one,
        // such as "x" or "abs.txt" in the root.
        EXPECT_EQ(box.listing(), box.before() + QSet<QString>{"target/good.txt"});
    }

    // What the entry is still counts, also for the in-memory read.
    const std::pair<const char*, ArchiveBuilder> refused[] = {
        {"link", ArchiveBuilder().link("lnk", "../outside")},
        {"folder", ArchiveBuilder().folder("Foo").file("Foo/a.lua", "x")},
        {"device", ArchiveBuilder().device("dev")},
        {"encrypted", ArchiveBuilder().encrypted("secret").file("a.txt", "evil")},
    };
    // In the folder row the first entry is the folder itself. The reader must refuse it and not
    // search on for the file behind it.
    for (const auto& [label, builder] : refused) {
        SCOPED_TRACE(label);
        Sandbox box;
        const QString archive = box.download();
        // Written without make(), so before() stays empty in this loop and the content of the
        // installed file is checked instead.
        ASSERT_TRUE(builder.write(archive));
        FWError error;
        EXPECT_FALSE(ArchiveReader::readFirstZipEntry(archive, 1024, nullptr, &error));
        EXPECT_EQ(error.code, ArchiveReader::kEntryRefused);
        EXPECT_FALSE(ArchiveReader::extractFirstZipEntry(archive, box.installed(), nullptr, &error));
        EXPECT_EQ(error.code, ArchiveReader::kEntryRefused);
        EXPECT_EQ(readBytes(box.installed()), "old");
    }
}

TEST(ArchiveReader, FirstZipEntryIsTheFirstInTheCentralDirectory)
{
    Sandbox box;
    const QString zip = box.root() + "/Foo.lua.z";
    // The entries are deliberately out of alphabetical order: a reader that sorted by name would
    // return a.lua with "second".
    ASSERT_TRUE(ArchiveBuilder().file("b.lua", "first").file("a.lua", "second").folder("dir").write(zip));

    QString name;
    ASSERT_TRUE(ArchiveReader::extractFirstZipEntry(zip, box.installed(), &name));
    EXPECT_EQ(name, "b.lua");
    EXPECT_EQ(readBytes(box.installed()), "first");
    // Written by rename: no temporary file stays behind.
    EXPECT_EQ(QDir(box.target()).entryList(QDir::Files | QDir::Hidden), QStringList{"installed.txt"});
    // Temporary files are commonly created readable by their owner alone. After the rename the
    // installed file still has to be readable by other users.
    EXPECT_EQ(QFileInfo(box.installed()).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);

    EXPECT_EQ(ArchiveReader::readFirstZipEntry(zip, 1024), QByteArray("first"));
    FWError error;
    // "first" is five bytes long, so a limit of 4 is exceeded by one. The read fails as a whole
    // and does not hand back the four bytes that would fit.
    EXPECT_FALSE(ArchiveReader::readFirstZipEntry(zip, 4, nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);

    // A destination that is a folder is never replaced by a file.
    const QString folder = box.target() + "/AFolder";
    QDir().mkpath(folder);
    EXPECT_FALSE(ArchiveReader::extractFirstZipEntry(zip, folder, nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kWriteFailed);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(ArchiveReader, FirstZipEntryOfOddArchives)
{
    Sandbox box;
    const QString zip = box.root() + "/x.zip";
    FWError error;

    // libarchive's seekable reader does not open a ZIP without entries.
    ASSERT_TRUE(ArchiveBuilder().write(zip));
    EXPECT_FALSE(ArchiveReader::extractFirstZipEntry(zip, box.installed(), nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kOpenFailed);

    // A missing file gives the same code as one that is no readable archive, so a caller cannot
    // tell the two apart by the code.
    EXPECT_FALSE(ArchiveReader::extractFirstZipEntry(box.root() + "/missing.zip", box.installed(), nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kOpenFailed);
    EXPECT_EQ(readBytes(box.installed()), "old");
}

TEST(ArchiveReader, SizeCapStopsLargeEntries)
{
    Sandbox box;
    const QString zip = box.root() + "/big.zip";
    ASSERT_TRUE(ArchiveBuilder().file("big.bin", bulk(5000)).write(zip));
    // Holds for the whole process. The result is kept in a variable so that the cap can be reset
    // before any check runs; a cap left at 1000 would make later tests fail.
    ArchiveReader::setMaxEntrySize(1000);
    FWError error;
    const bool ok = ArchiveReader::extractFirstZipEntry(zip, box.installed(), nullptr, &error);
    // Zero stands for the default cap, not for "no bytes allowed"; the comparison with
    // kDefaultMaxEntrySize below confirms it.
    ArchiveReader::setMaxEntrySize(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
    EXPECT_EQ(readBytes(box.installed()), "old");
    EXPECT_EQ(ArchiveReader::maxEntrySize(), ArchiveReader::kDefaultMaxEntrySize);
    // The same 5000-byte entry now passes, which shows that the cap was the reason for the failure
    // above.
    EXPECT_TRUE(ArchiveReader::extractFirstZipEntry(zip, box.installed()));
}

TEST(ArchiveReader, SevenZipGivesOnlyTheEntryOfThatExactName)
{
    Sandbox box;
    const QString archive = box.root() + "/Foo.lua.7z";
    ASSERT_TRUE(ArchiveBuilder(ArchiveBuilder::Format::SevenZip)
                    .folder("sub")
                    .file("sub/Bar.lua", "in a folder")
                    .file("Foo.lua", "new Foo")
                    .file(u8"中文.lua", "cn")
                    .write(archive));

    ASSERT_TRUE(ArchiveReader::extract7zEntry(archive, "Foo.lua", box.installed()));
    EXPECT_EQ(readBytes(box.installed()), "new Foo");
    EXPECT_TRUE(ArchiveReader::extract7zEntry(archive, u8"中文.lua", box.target() + "/cn.lua"));
    EXPECT_EQ(readBytes(box.target() + "/cn.lua"), "cn");

    // Puts the old content back after the successful extraction, so that the loop can tell whether
    // a failed lookup wrote anything.
    writeBytes(box.installed(), "old");
    // Bar.lua exists only inside sub, foo.lua differs in case, sub is a folder and Other.lua is
    // absent. All four count as "no such entry"; the folder too, although its name matches
    // exactly.
    for (const char* name : {"Bar.lua", "foo.lua", "sub", "Other.lua"}) {
        FWError error;
        EXPECT_FALSE(ArchiveReader::extract7zEntry(archive, name, box.installed(), &error)) << name;
        EXPECT_EQ(error.code, ArchiveReader::kNoEntry) << name;
        EXPECT_EQ(readBytes(box.installed()), "old") << name;
    }
    // A ZIP is no 7z: only the expected format is read.
    const QString zip = box.root() + "/Foo.lua.zip";
    // The ZIP does contain a Foo.lua, so the failure has to come from the format and not from a
    // missing entry.
    ASSERT_TRUE(ArchiveBuilder().file("Foo.lua", "zip").write(zip));
    FWError error;
    EXPECT_FALSE(ArchiveReader::extract7zEntry(zip, "Foo.lua", box.installed(), &error));
    EXPECT_EQ(error.code, ArchiveReader::kOpenFailed);
}

TEST(ArchiveReader, FirstZipEntryToFolderUsesItsName)
{
    Sandbox box;
    const QString zip = box.root() + "/ARHei.zipx";
    ASSERT_TRUE(ArchiveBuilder().file("ARHei.ttf", "font").file("readme.txt", "r").write(zip));
    QString written;
    ASSERT_TRUE(ArchiveReader::extractFirstZipEntryToFolder(zip, box.target(), &written));
    EXPECT_EQ(written, box.target() + "/ARHei.ttf");
    EXPECT_EQ(readBytes(written), "font");

    // Overwrites the earlier archive at the same path. Resolved from the target, this name would
    // put the font in the root, which is where the last check looks.
    ASSERT_TRUE(ArchiveBuilder().file("../ARHei.ttf", "font").write(zip));
    FWError error;
    EXPECT_FALSE(ArchiveReader::extractFirstZipEntryToFolder(zip, box.target(), &written, &error));
    EXPECT_EQ(error.code, ArchiveReader::kEntryRefused);
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/ARHei.ttf"));
}

TEST(ArchiveReader, WholeZipIntoFolderReplacesFilesAndPassesOverBadEntries)
{
    Sandbox box;
    const QString addon = box.target() + "/Addon";
    QDir().mkpath(addon);
    writeBytes(addon + "/a.lua", "old a");
    writeBytes(addon + "/c.lua", "old c");
    writeBytes(addon + "/keep.lua", "keep");

    const QString zip = box.root() + "/Addon.zip";
    // Mixes the cases in one archive: a folder entry, a file that replaces another, a file whose
    // parent folders have no entries of their own, one to be damaged, and one with backslashes as
    // separators. It is stored uncompressed so that the bytes of c.lua can be found and changed.
    ASSERT_TRUE(ArchiveBuilder()
                    .stored()
                    .folder("Addon")
                    .file("Addon/a.lua", "new a")
                    .file("Addon/deep/sub/b.lua", "new b")
                    .file("Addon/c.lua", kCrcData)
                    .file("Addon\\win\\d.lua", "new d")
                    .write(zip));
    ASSERT_TRUE(testsupport::flipByteOf(zip, kCrcData.mid(10)));

    QStringList seen;
    // Called for each entry in archive order, counting from 1. The count includes folders and the
    // entry that is then passed over, and names arrive with forward slashes: "Addon\\win\\d.lua"
    // is seen as "Addon/win/d.lua".
    const auto progress = [&](int number, int count, const QString& name) {
        seen << QStringLiteral("%1/%2 %3").arg(number).arg(count).arg(name);
    };
    ArchiveReader::FolderResult result;
    ASSERT_TRUE(ArchiveReader::extractZipToFolder(zip, box.target(), progress, &result));
    EXPECT_EQ(seen, (QStringList{"1/5 Addon/", "2/5 Addon/a.lua", "3/5 Addon/deep/sub/b.lua", "4/5 Addon/c.lua",
                                 "5/5 Addon/win/d.lua"}));
    EXPECT_EQ(result.entryCount, 5);
    // The folder entry counts as written: the folder, a.lua, b.lua and d.lua make 4, and the
    // damaged c.lua is the fifth of the 5 entries.
    EXPECT_EQ(result.written, 4);
    EXPECT_EQ(result.passedOver, QStringList{"Addon/c.lua"});
    EXPECT_EQ(readBytes(addon + "/a.lua"), "new a");
    EXPECT_EQ(readBytes(addon + "/deep/sub/b.lua"), "new b");
    // The bad CRC is found before the destination is replaced, so the old file survives instead of
    // being lost to a damaged one.
    EXPECT_EQ(readBytes(addon + "/c.lua"), "old c");
    EXPECT_EQ(readBytes(addon + "/win/d.lua"), "new d");
    // Extraction merges into an existing folder: files that the archive does not mention stay.
    EXPECT_EQ(readBytes(addon + "/keep.lua"), "keep");
}

TEST(ArchiveReader, RarIntoFolderReplacesExistingFiles)
{
    Sandbox box;
    const QString work = box.target();
    QDir().mkpath(work + "/Foo");
    writeBytes(work + "/Foo/Foo.toc", "old toc");
    writeBytes(work + "/Foo/keep.lua", "keep");

    const QString rar = box.root() + "/Foo.rar";
    // Uses both separators, and Other has no folder entry, so the reader has to convert
    // backslashes and create missing parents.
    ASSERT_TRUE(RarWriter()
                    .folder("Foo")
                    .file("Foo\\Foo.toc", "## Title: Foo")
                    .folder("Foo\\Locales")
                    .file(u8"Foo\\Locales\\中文.lua", "cn")
                    .file("Other/readme.txt", "other")
                    .write(rar));
    FWError error;
    ASSERT_TRUE(ArchiveReader::extractRarToFolder(rar, work, &error))
        << error.userInfo.value("reason").toString().toStdString();
    EXPECT_EQ(readBytes(work + "/Foo/Foo.toc"), "## Title: Foo");
    EXPECT_EQ(readBytes(work + u8"/Foo/Locales/中文.lua"), "cn");
    EXPECT_EQ(readBytes(work + "/Other/readme.txt"), "other");
    EXPECT_EQ(readBytes(work + "/Foo/keep.lua"), "keep");

    // A file entry never replaces a folder.
    ASSERT_TRUE(RarWriter().file("Foo", "not a folder").write(rar));
    EXPECT_FALSE(ArchiveReader::extractRarToFolder(rar, work, &error));
    // The name itself is acceptable, so this is a write failure and not a refusal. The files
    // already in the folder must survive the attempt.
    EXPECT_EQ(error.code, ArchiveReader::kWriteFailed);
    EXPECT_TRUE(QFileInfo(work + "/Foo").isDir());
    EXPECT_EQ(readBytes(work + "/Foo/Foo.toc"), "## Title: Foo");
}

TEST(AtomicOutputFile, OldFileStaysUntilCommit)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet; the writer has to create it.
    const QString target = dir.filePath("sub/file.txt");
    {
        platform::AtomicOutputFile out(target);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("first", 5));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(readBytes(target), "first");
    {
        platform::AtomicOutputFile out(target);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("second", 6));
        // The new bytes are still apart from the target at this point, so a reader sees the
        // complete old file while the new one is being written.
        EXPECT_EQ(readBytes(target), "first");
    } // dropped uncommitted
    EXPECT_EQ(readBytes(target), "first");
    // Dropping the writer without a commit also has to remove its temporary file; hidden names are
    // listed so that one would be noticed.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"file.txt"});
}

// RAR 4 header sizes are walked to find each entry's CRC: a 64-bit size
// that wraps around, or one past the end of the file, must end the walk
// (as a failure), never send it back to a block it has read.
TEST(ArchiveReader, RarHeaderSizesThatWrapOrOverrunFail)
{
    const QByteArray plain = RarWriter().rawNameFile("\xFF\xFF\xFF\xFFname.txt", "data").bytes();
    // The marker block takes 7 bytes and the archive header 13, so the first file block starts at
    // offset 20. The offsets patched below are relative to it.
    constexpr int kHead = 7 + 13; // marker and archive header
    // 0x74 is the RAR 4 type byte of a file header, which follows the two-byte header CRC.
    // Checking it stops the test if the layout differs, as the patches would then hit the wrong
    // bytes.
    ASSERT_EQ(quint8(plain[kHead + 2]), 0x74);
    // The header size is stored low byte first at offsets 5 and 6 of the block.
    const quint32 headSize = quint8(plain[kHead + 5]) | quint32(quint8(plain[kHead + 6])) << 8;
    // With the large-file flag, the name's first four bytes (0xFF each) are
    // read as the high half of the packed size.
    const auto withPackSize = [&](quint32 packSize, bool large) {
        QByteArray bytes = plain;
        // The flags lie at offsets 3 and 4, low byte first, so bit 0x01 of the second byte is flag
        // 0x0100, the large-file flag.
        if (large)
            bytes[kHead + 4] = char(quint8(bytes[kHead + 4]) | 0x01);
        // Writes the low half of the packed size, low byte first, at offsets 7 to 10.
        for (int i = 0; i < 4; ++i)
            bytes[kHead + 7 + i] = char((packSize >> (8 * i)) & 0xFF);
        return bytes;
    };
    // With a high half of 0xFFFFFFFF and a low half of 2^32 - headSize, the packed size is 2^64 -
    // headSize. Block start + headSize + packed size then wraps to the block start itself. Taking
    // off 13 more gives offset 20 - 13 = 7, the archive header. The third row has no high half and
    // points almost 4 GiB ahead.
    const std::pair<const char*, QByteArray> cases[] = {
        {"wraps to the same block", withPackSize(quint32(0x100000000ull - headSize), true)},
        {"wraps back to the archive header", withPackSize(quint32(0x100000000ull - headSize - 13), true)},
        {"runs past the end", withPackSize(0xFFFFFF00u, false)},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        Sandbox box;
        ASSERT_TRUE(writeBytes(box.download(), bytes));
        FWError error;
        // The call also has to return at all: a walk sent back to an earlier block would go round
        // for ever and hang the test here.
        EXPECT_FALSE(ArchiveReader::extractRarToFolder(box.download(), box.target(), &error));
        EXPECT_FALSE(QFileInfo::exists(box.target() + "/name.txt"));
    }
}

// libarchive reads an entry that claims fewer bytes than it holds to its
// end before it complains: the reader stops it where its claim ends.
TEST(ArchiveReader, AnEntryThatUnderstatesItsSizeIsStoppedWhereItsClaimEnds)
{
    Sandbox box;
    const QString zip = box.download();
    ASSERT_TRUE(ArchiveBuilder().file("big.bin", bulk(300000)).write(zip));
    // The entry now claims 1000 bytes while its data unpacks to 300000.
    ASSERT_TRUE(testsupport::declareZipEntrySize(zip, "big.bin", 1000));
    const QSet<QString> before = box.listing();
    FWError error;
    EXPECT_FALSE(ArchiveReader::extractFirstZipEntry(zip, box.installed(), nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
    EXPECT_EQ(readBytes(box.installed()), "old");
    EXPECT_EQ(box.listing(), before);
    // Cleared so that the kTooLarge left by the previous call cannot satisfy the next check.
    error = FWError();
    // The limit of 1048576 bytes is well above the 300000 really there, so the failure can only
    // come from the declared size being passed.
    EXPECT_FALSE(ArchiveReader::readFirstZipEntry(zip, 1 << 20, nullptr, &error));
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);

    // In a whole-ZIP extraction it is no entry to pass over: the extraction
    // stops there and fails.
    ASSERT_TRUE(
        ArchiveBuilder().file("a.txt", "first").file("big.bin", bulk(300000)).file("z.txt", "last").write(zip));
    ASSERT_TRUE(testsupport::declareZipEntrySize(zip, "big.bin", 1000));
    ArchiveReader::FolderResult result;
    error = FWError();
    // The bad entry sits in the middle to show both sides of the stop: a.txt is already written
    // and stays, while z.txt is not reached.
    EXPECT_FALSE(ArchiveReader::extractZipToFolder(zip, box.target(), {}, &result, &error));
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
    EXPECT_EQ(readBytes(box.target() + "/a.txt"), "first");
    EXPECT_FALSE(QFileInfo::exists(box.target() + "/big.bin"));
    EXPECT_FALSE(QFileInfo::exists(box.target() + "/z.txt"));
    // The result is filled in even though the operation failed, so a caller can still learn how
    // much was written.
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(box.listing(), before + QSet<QString>{"target/a.txt"});
}

// Every operation stops at each cap with kTooLarge, and is within them
// with the production caps. Whole-ZIP extraction refuses by what the
// archive declares before it writes anything.
TEST(ArchiveReader, CapsOnEntrySizeTotalAndEntryCountStopEveryOperation)
{
    platform::ArchiveLimits small;
    // Chosen so that two files of 900 bytes fit (1800) and a third does not (2700), while each one
    // stays under the entry cap of 1000.
    small.maxTotalBytes = 2500;
    small.maxEntries = 5;
    // Files of these sizes, written by a copy of `builder`; for 7z then the
    // entry the operation asks for.
    const auto archiveOf = [](auto builder, std::vector<int> sizes, bool withWanted = false) {
        // Captures by value, because the returned maker is stored in the table and outlives this
        // call.
        return [builder, sizes, withWanted](const QString& p, const QString&) {
            // A maker runs twice per case, once for the small caps and once for the production
            // ones. Adding files to a copy keeps the second archive from containing them twice.
            auto b = builder;
            for (size_t i = 0; i < sizes.size(); ++i)
                b.file(QStringLiteral("f%1.txt").arg(i), bulk(sizes[i]));
            // The wanted entry goes last, so a 7z lookup has to pass all the others first and they
            // count toward the caps.
            if (withWanted)
                b.file("Foo.lua", "wanted");
            return b.write(p);
        };
    };
    const auto zipOf = [&](std::vector<int> sizes) { return archiveOf(ArchiveBuilder(), sizes); };
    const auto sevenZipOf = [&](std::vector<int> sizes) {
        return archiveOf(ArchiveBuilder(ArchiveBuilder::Format::SevenZip), sizes, true);
    };
    const auto rarOf = [&](std::vector<int> sizes) { return archiveOf(RarWriter(), sizes); };
    using Op = std::function<bool(const Sandbox&, const platform::ArchiveLimits&, FWError*)>;
    const Op firstEntry = [](const Sandbox& b, const auto& l, FWError* e) {
        return ArchiveReader::extractFirstZipEntry(b.download(), b.installed(), nullptr, e, l);
    };
    const Op firstEntryInMemory = [](const Sandbox& b, const auto& l, FWError* e) {
        // The in-memory limit of 1 MiB is far above the sizes used here, which leaves the archive
        // limits as the only cap that can stop the read.
        return ArchiveReader::readFirstZipEntry(b.download(), 1 << 20, nullptr, e, l).has_value();
    };
    const Op fontEntry = [](const Sandbox& b, const auto& l, FWError* e) {
        return ArchiveReader::extractFirstZipEntryToFolder(b.download(), b.target(), nullptr, e, l);
    };
    const Op named7z = [](const Sandbox& b, const auto& l, FWError* e) {
        return ArchiveReader::extract7zEntry(b.download(), "Foo.lua", b.installed(), e, l);
    };
    const Op wholeZip = [](const Sandbox& b, const auto& l, FWError* e) {
        return ArchiveReader::extractZipToFolder(b.download(), b.target(), {}, nullptr, e, l);
    };
    const Op wholeRar = [](const Sandbox& b, const auto& l, FWError* e) {
        return ArchiveReader::extractRarToFolder(b.download(), b.target(), e, l);
    };
    struct Case {
        const char* label;
        std::function<bool(const QString&, const QString&)> make;
        Op op;
        // Non-zero for RAR alone. It has no directory to check beforehand, so entries are written
        // until one breaks a cap: sizes 900, 900, 900 leave two files, and six one-byte files
        // under a cap of 5 leave five.
        int writtenBeforeTheStop; // files the operation leaves in the target
        // Applies unless a row sets its own, as the one for the six-byte "wanted" does with 5.
        qint64 entryCap = 1000;
    };
    const std::vector<Case> cases = {
        {"first entry above the entry cap", zipOf({1500}), firstEntry, 0},
        // libarchive reads the whole directory to give the first entry.
        {"first entry of a ZIP with more entries than the cap", zipOf({1, 1, 1, 1, 1, 1}), firstEntry, 0},
        {"first entry in memory of a ZIP with more entries than the cap", zipOf({1, 1, 1, 1, 1, 1}),
         firstEntryInMemory, 0},
        {"font entry of a ZIP with more entries than the cap", zipOf({1, 1, 1, 1, 1, 1}), fontEntry, 0},
        {"first entry in memory above the entry cap", zipOf({1500}), firstEntryInMemory, 0},
        {"font entry above the entry cap", zipOf({1500}), fontEntry, 0},
        {"7z wanted entry above the entry cap", sevenZipOf({}), named7z, 0, 5}, // "wanted" is 6 bytes
        {"7z entries passed on the way count toward the total", sevenZipOf({900, 900, 900}), named7z, 0},
        {"7z with more entries than the cap", sevenZipOf({1, 1, 1, 1, 1}), named7z, 0},
        {"whole ZIP above the entry cap", zipOf({10, 1500}), wholeZip, 0},
        {"whole ZIP above the total", zipOf({900, 900, 900}), wholeZip, 0},
        {"whole ZIP with more entries than the cap", zipOf({1, 1, 1, 1, 1, 1}), wholeZip, 0},
        {"RAR above the entry cap", rarOf({10, 1500}), wholeRar, 1},
        {"RAR above the total", rarOf({900, 900, 900}), wholeRar, 2},
        {"RAR with more entries than the cap", rarOf({1, 1, 1, 1, 1, 1}), wholeRar, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ArchiveLimits limits = small;
        limits.maxEntryBytes = c.entryCap;
        {
            Sandbox box;
            ASSERT_TRUE(box.make(c.make));
            FWError error;
            EXPECT_FALSE(c.op(box, limits, &error));
            EXPECT_EQ(error.code, ArchiveReader::kTooLarge) << error.userInfo.value("reason").toString().toStdString();
            EXPECT_EQ(readBytes(box.installed()), "old");
            // Compares numbers of paths, as the rows give a count of files and not their names.
            EXPECT_EQ(box.listing().size(), box.before().size() + c.writtenBeforeTheStop);
        }
        // A second sandbox runs the same archive with the normal caps, where it has to succeed.
        // This shows that the failure above came from the caps and not from a fault in the
        // archive.
        Sandbox box;
        ASSERT_TRUE(box.make(c.make));
        FWError error;
        EXPECT_TRUE(c.op(box, ArchiveReader::limits(), &error))
            << error.userInfo.value("reason").toString().toStdString();
    }
}

TEST(ArchiveReader, ProcessWideCapsApplyWhereNoneAreGiven)
{
    // Read first, both to check the production values and to have something to restore. The checks
    // hold only if earlier tests in the same process have put their caps back.
    const platform::ArchiveLimits defaults = ArchiveReader::limits();
    EXPECT_EQ(defaults.maxEntryBytes, qint64(256) << 20);
    EXPECT_EQ(defaults.maxTotalBytes, qint64(1) << 30);
    EXPECT_EQ(defaults.maxEntries, 20000);
    EXPECT_EQ(defaults.maxDirectoryBytes, qint64(8) << 20);

    Sandbox box;
    const QString zip = box.download();
    ASSERT_TRUE(ArchiveBuilder().file("a.txt", "a").file("b.txt", "b").file("c.txt", "c").write(zip));
    platform::ArchiveLimits two = defaults;
    // One less than the three entries in the archive, with the other caps unchanged, so the entry
    // count alone can cause the refusal.
    two.maxEntries = 2;
    ArchiveReader::setLimits(two);
    FWError error;
    const bool ok = ArchiveReader::extractZipToFolder(zip, box.target(), {}, nullptr, &error);
    // Restored before the first check; otherwise the extraction at the end would still be refused.
    ArchiveReader::setLimits(defaults);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
    EXPECT_TRUE(ArchiveReader::extractZipToFolder(zip, box.target()));
}

// A ZIP's directory is refused by its end records and its records before
// libarchive reads it into memory: the counts the end record (plain or
// ZIP64) declares, the records really there when it understates them, and
// the directory's bytes. Within the caps the same archives read.
TEST(ArchiveReader, ZipDirectoryPastTheCapsIsRefusedBeforeItIsOpened)
{
    // Each name has 46 characters, 2 for the number and dash, 40 for the filler and 4 for ".txt".
    // The long names make the directory large while each file holds a single byte.
    const auto sixEntries = [](const QString& p) {
        ArchiveBuilder b;
        for (int i = 0; i < 6; ++i)
            b.file(QStringLiteral("%1-%2.txt").arg(i).arg(QString(40, QLatin1Char('n'))), "x");
        return b.write(p);
    };
    struct Case {
        const char* label;
        std::function<bool(const QString&)> end; // rewrites the end records
        platform::ArchiveLimits caps;
        bool refused;
    };
    // Keeps the default directory cap, so the rows using it can be refused for the entry count
    // alone. smallDirectory is the reverse and keeps the default entry count.
    platform::ArchiveLimits fiveEntries;
    fiveEntries.maxEntries = 5;
    platform::ArchiveLimits smallDirectory;
    smallDirectory.maxDirectoryBytes = 300; // six records of about 100 bytes
    platform::ArchiveLimits roomy;
    // Exactly the number of entries in the archive: reaching the cap is allowed and only going
    // past it is refused.
    roomy.maxEntries = 6;
    roomy.maxDirectoryBytes = 1000;
    const auto asIs = [](const QString&) { return true; };
    // Gives a function that replaces the declared entry count and leaves the six real records in
    // place, so the claim and the content can disagree in either direction.
    const auto declaring = [](quint64 entries, bool zip64) {
        return [entries, zip64](const QString& p) { return testsupport::rewriteZipEnd(p, entries, zip64); };
    };
    // Both numbers have to be within the cap. A claim of 1 is refused because six records are
    // found, and a claim of 60000 although only six exist. The count of 2^40 has 32 zero low bits,
    // so a reader that narrowed it to 32 bits would see 0 and let it through.
    const std::vector<Case> cases = {
        {"more entries than the cap", asIs, fiveEntries, true},
        {"an end record that says one entry", declaring(1, false), fiveEntries, true},
        {"a ZIP64 end record with more entries than the cap", declaring(6, true), fiveEntries, true},
        {"a ZIP64 end record that says one entry", declaring(1, true), fiveEntries, true},
        {"an end record that declares more entries than there are", declaring(60000, false), roomy, true},
        {"a ZIP64 end record that declares more entries than there are", declaring(quint64(1) << 40, true), roomy,
         true},
        {"a directory larger than the cap", asIs, smallDirectory, true},
        {"a ZIP64 directory larger than the cap", declaring(6, true), smallDirectory, true},
        {"within the caps", asIs, roomy, false},
        {"a ZIP64 end record within the caps", declaring(6, true), roomy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox box;
        ASSERT_TRUE(sixEntries(box.download()));
        ASSERT_TRUE(c.end(box.download()));
        FWError error;
        // The caps are passed for this call alone, so nothing process-wide has to be restored
        // afterwards.
        const bool ok = ArchiveReader::extractFirstZipEntry(box.download(), box.installed(), nullptr, &error, c.caps);
        EXPECT_EQ(ok, !c.refused) << error.userInfo.value("reason").toString().toStdString();
        if (c.refused) {
            EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
            EXPECT_EQ(readBytes(box.installed()), "old");
            error = FWError();
            // Asking for the size reads the same directory, so it has to be refused under the same
            // caps. It returns no value at all then, which differs from a size of 0.
            EXPECT_FALSE(ArchiveReader::firstZipEntrySize(box.download(), &error, c.caps));
            EXPECT_EQ(error.code, ArchiveReader::kTooLarge);
        } else {
            EXPECT_EQ(readBytes(box.installed()), "x");
            EXPECT_EQ(ArchiveReader::firstZipEntrySize(box.download(), nullptr, c.caps), 1);
        }
    }
}

// The sizes an unpack reserves come from the directories, and are the
// sizes the entries declare.
TEST(ArchiveReader, DeclaredSizesOfTheEntryThatWouldBeWritten)
{
    Sandbox box;
    const QString zip = box.download();
    ASSERT_TRUE(ArchiveBuilder().file("first.bin", bulk(3000)).file("second.bin", bulk(10)).write(zip));
    // Only the first entry counts: the 10 bytes of second.bin are not added.
    EXPECT_EQ(ArchiveReader::firstZipEntrySize(zip), 3000);
    const QString sevenZip = box.root() + "/a.7z";
    ASSERT_TRUE(ArchiveBuilder(ArchiveBuilder::Format::SevenZip)
                    .file("Foo/x.lua", bulk(500))
                    .file("x.lua", bulk(1234))
                    .write(sevenZip));
    // Foo/x.lua comes first and ends in the same name, but the match is on the full path, so the
    // answer is 1234 and not 500.
    EXPECT_EQ(ArchiveReader::entry7zSize(sevenZip, "x.lua"), 1234);
    FWError error;
    EXPECT_FALSE(ArchiveReader::entry7zSize(sevenZip, "y.lua", &error));
    EXPECT_EQ(error.code, ArchiveReader::kNoEntry);
    error = FWError();
    writeBytes(box.root() + "/page", htmlPage());
    // A file that is no ZIP gives no size and the same code as a failed extraction would.
    EXPECT_FALSE(ArchiveReader::firstZipEntrySize(box.root() + "/page", &error));
    EXPECT_EQ(error.code, ArchiveReader::kOpenFailed);
}
