#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <ctime>
#include <sys/time.h>

#include "engine/TemporaryFiles.h"
#include "platform/HttpClient.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Last modified `minutes` ago.
void age(const QString& path, int minutes)
{
    const time_t then = time(nullptr) - time_t(minutes) * 60;
    const timeval times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

QStringList hiddenNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

TEST(TemporaryFiles, NamesOfOurOwnForms)
{
    struct Case {
        const char* name;
        bool file;
        bool folder;
    } cases[] = {
        {".qmtmp-a1B2c3", true, false},
        {".qmtmp-zzzzzz", true, false},
        {".Foo.lua.0123456789ab.part", true, false},
        {".x.abcdef012345.part", true, false},
        {".Foo.qm-new-1a2b3c4d", true, true},  // a file or a folder replacing Foo
        {".Foo.qm-old-0f9e8d7c", true, true},
        {".pluglist.xml.qm-new-1a2b3c4d", true, true},
        {".unpack-a1B2c3", false, true},
        {".qmtmp-abc12", false, false},         // five characters
        {".qmtmp-abc1234", false, false},       // seven
        {".qmtmp-abc-12", false, false},
        {"qmtmp-abc123", false, false},         // not hidden
        {".Foo.lua.0123456789AB.part", false, false},  // the id is lower-case hex
        {".Foo.lua.0123456789a.part", false, false},
        {".Foo.lua0123456789ab.part", false, false},
        {"..0123456789ab.part", false, false},  // no name before the id
        {"Foo.lua.0123456789ab.part", false, false},
        {".Foo.qm-new-1A2B3C4D", false, false},
        {".Foo.qm-new-1a2b3c4", false, false},
        {".Foo.qm-mid-1a2b3c4d", false, false},
        {"..qm-new-1a2b3c4d", false, false},   // no name
        {".Fooqm-new-1a2b3c4d", false, false},
        {"Foo.qm-new-1a2b3c4d", false, false},
        {".unpack-a1B2c", false, false},
        {".unpack-notours", false, false},
        {"unpack-a1B2c3", false, false},
        {".hidden", false, false},
        {".part", false, false},
    };
    for (const Case& c : cases) {
        using engine::TemporaryKind;
        EXPECT_EQ(engine::isOwnTemporaryName(QByteArrayView(c.name), TemporaryKind::File), c.file) << c.name;
        EXPECT_EQ(engine::isOwnTemporaryName(QString::fromLatin1(c.name), TemporaryKind::File), c.file) << c.name;
        EXPECT_EQ(engine::isOwnTemporaryName(QByteArrayView(c.name), TemporaryKind::Folder), c.folder) << c.name;
        EXPECT_EQ(engine::isOwnTemporaryName(QString::fromLatin1(c.name), TemporaryKind::Folder), c.folder) << c.name;
    }
    // As the replacement makes them.
    EXPECT_TRUE(engine::isOwnTemporaryName(engine::replacementSideName("Foo", true, u"1a2b3c4d"),
                                           engine::TemporaryKind::Folder));
    EXPECT_TRUE(engine::isOwnTemporaryName(engine::replacementSideName("Foo", false, u"1a2b3c4d"),
                                           engine::TemporaryKind::File));
}

TEST(TemporaryFiles, TheWritersNameTheirFilesSo)
{
    // What the install writer and the HTTP client really leave while they
    // write, so that a change of their naming shows here. The install
    // writer's file has a name only once it is about to be renamed (Qt
    // makes it unnamed where it can): its template as Qt fills it in.
    QTemporaryDir dir;
    {
        QTemporaryFile temp(dir.filePath(".qmtmp-XXXXXX"));
        ASSERT_TRUE(temp.open());
        EXPECT_TRUE(engine::isOwnTemporaryFileName(QFileInfo(temp.fileName()).fileName()))
            << temp.fileName().toStdString();
    }
    {
        // The Mogu tab's unpacking folder.
        QTemporaryDir unpack(dir.filePath(engine::kUnpackFolderTemplate));
        ASSERT_TRUE(unpack.isValid());
        EXPECT_TRUE(engine::isOwnTemporaryName(QFileInfo(unpack.path()).fileName(), engine::TemporaryKind::Folder))
            << unpack.path().toStdString();
    }

    testsupport::TestHttpServer server;
    server.serve("/f.7z", QByteArray(1000, 'x'), {.stallAfterBytes = 10});
    const QString folder = dir.filePath("cache");
    QDir().mkpath(folder);
    auto queue = platform::HttpQueue::create();
    queue->go();
    auto request = platform::HttpRequest::requestWithURL(QUrl(server.url("/f.7z")));
    request->setDownloadDestinationPath(folder + "/Foo.lua.7z");
    queue->addOperation(request);
    QStringList names;
    ASSERT_TRUE(testsupport::runUntil([&] {
        names = hiddenNames(folder);
        return !names.isEmpty();
    }));
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(engine::isOwnTemporaryFileName(names.first())) << names.first().toStdString();
    queue->cancelAllOperations();
    server.release("/f.7z");
}

TEST(TemporaryFiles, OnlyStaleFilesOfOurFormsAreRemoved)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    const QStringList stale = {".qmtmp-abc123", ".Foo.lua.0123456789ab.part"};
    const QStringList kept = {
        ".qmtmp-fresh1",              // a live run's file
        ".qmtmp-toolong",             // not our form
        ".hidden",                    // the user's
        "Foo.lua",
        ".qmtmp-folder",              // a folder (ours are files)
        ".qmtmp-link12",              // a link (likewise)
    };
    for (const QString& name : stale) {
        writeFile(f + "/" + name);
        age(f + "/" + name, 11);
    }
    writeFile(f + "/.qmtmp-fresh1");
    age(f + "/.qmtmp-fresh1", 9);
    for (const QString name : {".qmtmp-toolong", ".hidden", "Foo.lua"}) {
        writeFile(f + "/" + name);
        age(f + "/" + name, 60);
    }
    QDir().mkpath(f + "/.qmtmp-folder");
    age(f + "/.qmtmp-folder", 60);
    ASSERT_TRUE(QFile::link(f + "/Foo.lua", f + "/.qmtmp-link12"));
    age(f + "/.qmtmp-link12", 60);
    // Below: never looked into.
    writeFile(f + "/sub/.qmtmp-abc123");
    age(f + "/sub/.qmtmp-abc123", 60);

    EXPECT_EQ(engine::removeStaleTemporaryFiles(f), 2);
    QStringList expected = kept;
    expected.append("sub");
    expected.sort();
    EXPECT_EQ(hiddenNames(f), expected);
    EXPECT_TRUE(QFile::exists(f + "/sub/.qmtmp-abc123"));
    EXPECT_EQ(engine::removeStaleTemporaryFiles(dir.filePath("missing")), 0);
}

TEST(TemporaryFiles, StaleFoldersOfOurFormsGoWithEverythingInThem)
{
    // A folder counts as left behind only when nothing in it has been
    // modified for the time a live writer never lets pass.
    QTemporaryDir dir;
    const QString f = dir.path();
    const auto ageTree = [](const QString& root, int minutes) {
        age(root, minutes);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            age(it.next(), minutes);
    };
    writeFile(f + "/.Foo.qm-old-1a2b3c4d/Foo.toc");
    writeFile(f + "/.Foo.qm-old-1a2b3c4d/libs/lib.lua");
    ageTree(f + "/.Foo.qm-old-1a2b3c4d", 11);
    writeFile(f + "/.unpack-a1B2c3/Foo/Foo.toc");
    ageTree(f + "/.unpack-a1B2c3", 60);
    writeFile(f + "/.pluglist.xml.qm-old-0f9e8d7c");
    age(f + "/.pluglist.xml.qm-old-0f9e8d7c", 11);
    const QStringList stale = {".Foo.qm-old-1a2b3c4d", ".unpack-a1B2c3", ".pluglist.xml.qm-old-0f9e8d7c"};

    // An unpack still writing deep inside, a replacement just brought in.
    writeFile(f + "/.unpack-b4C5d6/Foo/libs/deep/now.lua");
    ageTree(f + "/.unpack-b4C5d6", 60);
    age(f + "/.unpack-b4C5d6/Foo/libs/deep/now.lua", 1);
    writeFile(f + "/.Bar.qm-new-0f9e8d7c/Bar.toc");
    ageTree(f + "/.Bar.qm-new-0f9e8d7c", 9);
    // Not ours: another form, the user's, and a link to a stale folder.
    writeFile(f + "/.qmtmp-folder/x");
    writeFile(f + "/Foo/Foo.toc");
    writeFile(f + "/Elsewhere/x.lua");
    for (const QString name : {".qmtmp-folder", "Foo", "Elsewhere"})
        ageTree(f + "/" + name, 60);
    ASSERT_TRUE(QFile::link(f + "/Elsewhere", f + "/.unpack-c7D8e9"));
    age(f + "/.unpack-c7D8e9", 60);
    const QStringList kept = {".unpack-b4C5d6", ".Bar.qm-new-0f9e8d7c", ".qmtmp-folder", "Foo", "Elsewhere",
                              ".unpack-c7D8e9"};

    EXPECT_EQ(engine::removeStaleTemporaryFiles(f), int(stale.size()));
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(hiddenNames(f), expected);
    EXPECT_TRUE(QFile::exists(f + "/.unpack-b4C5d6/Foo/libs/deep/now.lua"));
    EXPECT_TRUE(QFile::exists(f + "/Elsewhere/x.lua"));
}
