#include <gtest/gtest.h>

#include <QDir>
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
        bool ours;
    } cases[] = {
        {".qmtmp-a1B2c3", true},
        {".qmtmp-zzzzzz", true},
        {".Foo.lua.0123456789ab.part", true},
        {".x.abcdef012345.part", true},
        {".qmtmp-abc12", false},         // five characters
        {".qmtmp-abc1234", false},       // seven
        {".qmtmp-abc-12", false},
        {"qmtmp-abc123", false},         // not hidden
        {".Foo.lua.0123456789AB.part", false},  // the id is lower-case hex
        {".Foo.lua.0123456789a.part", false},
        {".Foo.lua0123456789ab.part", false},
        {"..0123456789ab.part", false},  // no name before the id
        {"Foo.lua.0123456789ab.part", false},
        {".hidden", false},
        {".part", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::isOwnTemporaryFileName(QByteArrayView(c.name)), c.ours) << c.name;
        EXPECT_EQ(engine::isOwnTemporaryFileName(QString::fromLatin1(c.name)), c.ours) << c.name;
    }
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
