// The program itself, started as a user would: one instance per settings
// store, a second start brings the first one's window back and ends, and a
// killed instance's lock and socket do not keep the next start out.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "shell/ui/SingleInstance.h"
#include "support/EventLoop.h"

namespace {

const QByteArray kReopenTrace = "-[AppDelegate applicationShouldHandleReopen:hasVisibleWindows:]";

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(runtime()));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A game folder, so the main window opens (on the Local tab, which
        // needs no service).
        ASSERT_TRUE(QDir().mkpath(home.filePath("game/World of Warcraft.app")));
        ASSERT_TRUE(QDir().mkpath(home.filePath("config/Quillmoor")));
        QFile defaults(home.filePath("config/Quillmoor/defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(QStringLiteral(R"({"com.kre.wow_path": {"t": "string", "v": "%1"},
                                          "com.kre.tab_index": {"t": "int", "v": "4"}})")
                           .arg(home.filePath("game"))
                           .toUtf8());
    }
    void TearDown() override
    {
        for (auto& p : started)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    QString runtime() const { return home.filePath("run"); }
    // The lock and socket the program uses for this store.
    shell::SingleInstance names() const
    {
        return shell::SingleInstance(home.filePath("config/Quillmoor/defaults.json"), runtime());
    }

    QProcess* start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("QUILLMOOR_CONFIG", home.filePath("no-config.json"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(QM_PROGRAM_PATH), {});
        EXPECT_TRUE(p->waitForStarted(5000));
        started.push_back(std::move(p));
        return started.back().get();
    }
    // Started and listening: its socket is there.
    bool listening(QProcess* p)
    {
        const QString socket = names().socketPath();
        return testsupport::runUntil(
            [&] { return QFileInfo::exists(socket) || p->state() == QProcess::NotRunning; }, 10000)
               && p->state() == QProcess::Running;
    }
    static bool saw(QProcess* p, const QByteArray& text, QByteArray& output, int ms = 5000)
    {
        return testsupport::runUntil(
            [&] {
                output += p->readAll();
                return output.contains(text);
            },
            ms);
    }
    // A second start: it ends at once with status 0.
    static void expectHandsOver(QProcess* second)
    {
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_FALSE(second->readAll().contains(kReopenTrace));
    }

    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> started;
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartBringsTheFirstBackAndEnds)
{
    QProcess* first = start();
    ASSERT_TRUE(listening(first));
    QByteArray firstOutput;

    expectHandsOver(start());
    EXPECT_TRUE(saw(first, kReopenTrace, firstOutput));
    EXPECT_EQ(first->state(), QProcess::Running);
    firstOutput.clear();
    expectHandsOver(start());
    EXPECT_TRUE(saw(first, kReopenTrace, firstOutput));

    // Killed, it leaves its lock and socket; the next start takes them over.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));
    EXPECT_TRUE(QFileInfo::exists(names().lockPath()));
    EXPECT_TRUE(QFileInfo::exists(names().socketPath()));
    QProcess* next = start();
    ASSERT_TRUE(listening(next));
    testsupport::runFor(300);
    EXPECT_EQ(next->state(), QProcess::Running);
    QByteArray nextOutput;
    expectHandsOver(start());
    EXPECT_TRUE(saw(next, kReopenTrace, nextOutput));
}

// Another settings store is another user's program (a demo, a test): both run.
TEST_F(SingleInstanceTest, AnotherStoreRunsBesideIt)
{
    QProcess* first = start();
    ASSERT_TRUE(listening(first));
    QTemporaryDir otherStore;
    shell::SingleInstance other(otherStore.filePath("defaults.json"), runtime());
    EXPECT_EQ(other.start(), shell::SingleInstance::Role::Primary);
    EXPECT_NE(other.socketPath(), names().socketPath());
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A lock held by a running process that does not answer (hung, or its socket
// was deleted): the start does not take over the store.
TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerKeepsTheStore)
{
    QLockFile held(names().lockPath());
    ASSERT_TRUE(held.tryLock(0));
    shell::SingleInstance late = names();
    EXPECT_EQ(late.start(200), shell::SingleInstance::Role::Unanswered);
    EXPECT_FALSE(QFileInfo::exists(names().socketPath()));
}

// The re-open may run a modal alert (a stored folder without the game), whose
// loop sees the second start go and its connection close. The handler must
// not run inside the connection's own handler, or the socket is deleted under
// that handler's feet.
TEST_F(SingleInstanceTest, AnActivationHandlerMayRunALoopOfItsOwn)
{
    shell::SingleInstance running = names();
    ASSERT_EQ(running.start(), shell::SingleInstance::Role::Primary);
    auto* server = running.findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);

    // The connection, and whether its request has been delivered to every
    // handler of its readyRead (ours comes after the instance's own).
    QPointer<QLocalSocket> connection;
    bool requestDelivered = false;
    QObject::connect(server, &QLocalServer::newConnection, &running, [&] {
        connection = running.findChild<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(connection, nullptr);
        QObject::connect(connection, &QLocalSocket::readyRead, &running, [&] { requestDelivered = true; });
    });

    std::atomic<bool> gone = false;
    std::atomic<int> role = -1;
    int handled = 0;
    bool insideTheConnectionsHandler = false;
    QPointer<QLocalSocket> beneath;
    QObject::connect(&running, &shell::SingleInstance::activationRequested, &running, [&] {
        ++handled;
        insideTheConnectionsHandler = !requestDelivered;
        if (insideTheConnectionsHandler)
            beneath = connection;
        // As a modal alert does: a loop of its own until the second start
        // has gone and the connection has closed here too.
        QEventLoop loop;
        QTimer poll;
        const QDeadlineTimer deadline(5000);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((gone && !connection) || deadline.hasExpired())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        EXPECT_TRUE(gone);
        EXPECT_EQ(connection, nullptr) << "the connection outlived the loop";
    });

    std::thread second([&] {
        shell::SingleInstance later = names();
        role = int(later.start(5000));
        gone = true;
    });
    const bool ended = testsupport::runUntil([&] { return gone && handled > 0; }, 10000);
    second.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(role, int(shell::SingleInstance::Role::Secondary));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(insideTheConnectionsHandler) << "the activation ran inside the socket's readyRead handler";
    // Called from inside it, the socket it returns into must still be there.
    EXPECT_TRUE(!insideTheConnectionsHandler || beneath) << "the socket was deleted under its own handler";
}
