#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "engine/TemporaryFiles.h"
#include "platform/HttpClient.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

namespace {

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
