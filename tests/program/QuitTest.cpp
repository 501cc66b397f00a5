#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

namespace {

// A home of its own for the program: no file of the user's is read or touched.
QProcessEnvironment privateEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(name, dir);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLMOOR_CONFIG", home.filePath("config.json"));
    return env;
}

void writeConfiguration(const QString& path, const QJsonObject& values)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(values).toJson());
}

// Stores the game folder in the program's settings, written in their own format.
void storeGameFolder(const QString& storePath, const QString& folder)
{
    const QString saved = platform::UserDefaults::storePath();
    platform::UserDefaults::setStorePath(storePath);
    platform::UserDefaults::standardUserDefaults().setObject(folder, QStringLiteral("com.kre.wow_path"));
    platform::UserDefaults::setStorePath(saved);
}

} // namespace

// With the usage report configured, a quit (here by SIGTERM, which the
// program turns into a normal quit) ends the process at once and cleanly,
// with or without the main window shown.
TEST(Program, QuitsCleanlyWithTheUsageReportConfigured)
{
    testsupport::TestHttpServer server;
    server.serve("/collect", "{}", {.contentType = "application/json"});
    for (const bool mainWindow : {false, true}) {
        SCOPED_TRACE(mainWindow ? "main window" : "preferences only");
        QTemporaryDir home;
        const QProcessEnvironment env = privateEnvironment(home);
        writeConfiguration(home.filePath("config.json"),
                           {{"analyticsKey", QString(40, QLatin1Char('a'))},
                            {"analyticsEndpoint", server.url("/collect")}});
        if (mainWindow) {
            const QString game = home.filePath("wow");
            QDir().mkpath(game + "/World of Warcraft.app");
            storeGameFolder(env.value("XDG_CONFIG_HOME") + "/Quillmoor/defaults.json", game);
        }
        const int reportsBefore = server.requestCount("/collect");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QM_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        // The start-up report has arrived: the client and its queue are running.
        ASSERT_TRUE(testsupport::runUntil([&] { return server.requestCount("/collect") > reportsBefore; }, 20000))
            << program.readAll().toStdString();
        EXPECT_EQ(server.requests("/collect").last().method, "POST");
        program.terminate();
        const bool ended = program.waitForFinished(5000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "still running 5 s after the quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAll().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }
}

#ifdef QM_SAMPLE_SERVICE_PATH
// A quit (SIGTERM) in the middle of an update run ends the process cleanly:
// the demo's sample service stands in for the sources, and a plugin the
// program loads presses WowBox's 更新 (plugin/PressUpdate.cpp). The run's
// unpack steps end, or are dropped, before anything they use goes.
TEST(Program, QuitsCleanlyDuringAnUpdateRun)
{
    QTemporaryDir home;
    QProcessEnvironment env = privateEnvironment(home);
    QProcess service;
    service.setProcessEnvironment(env);
    service.start(QStringLiteral(QM_SAMPLE_SERVICE_PATH), {"--work", home.path(), "--delay-ms", "150"});
    ASSERT_TRUE(service.waitForStarted(5000));
    const auto stopService = qScopeGuard([&] {
        service.terminate();
        if (!service.waitForFinished(5000))
            service.kill();
        service.waitForFinished(5000);
    });
    QByteArray serviceOutput;
    ASSERT_TRUE(testsupport::runUntil([&] {
        serviceOutput += service.readAllStandardOutput();
        return serviceOutput.contains("READY\n");
    }, 20000)) << service.readAllStandardError().toStdString();

    env.insert("QT_PLUGIN_PATH", QStringLiteral(QM_TEST_PLUGIN_PATH));
    env.insert("QT_QPA_GENERIC_PLUGINS", "quillmoorpressupdate");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QM_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    const bool started = testsupport::runUntil([&] {
        output += program.readAll();
        return output.contains("update run started");
    }, 60000);
    if (started)
        testsupport::runFor(200); // downloads in, unpack steps on the pool
    program.terminate();
    const bool ended = program.waitForFinished(10000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    output += program.readAll();
    ASSERT_TRUE(started) << output.toStdString();
    EXPECT_TRUE(ended) << "still running 10 s after the quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    // The sanitizer build reports what it finds on the way out without
    // changing the status.
    EXPECT_FALSE(output.contains("runtime error")) << output.toStdString();
}
#endif
