#include "ShellFixture.h"

#include <QCryptographicHash>
#include <QMainWindow>
#include <QThread>

#include <atomic>

#include "engine/FileUpdater.h"
#include "request/HttpRequestManager.h"
#include "shell/ui/QuitPolicy.h"
#include "shell/ui/RootWindowController.h"
#include "utility/FlintwellObject.h"
#include "support/TestHttpServer.h"

using namespace shelltest;
using shell::QuitPolicy;

namespace {

// What happened, in order: the work's own end reports and the program's end.
class QuitPolicyTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(testsupport::runUntil([] { return platform::runningWorkCount() == 0; }));
        policy = std::make_unique<QuitPolicy>([this] { events.append("quit"); });
    }
    void TearDown() override
    {
        policy.reset();
        ShellTest::TearDown();
    }
    // Nothing ends the program for a while.
    bool stillRunning()
    {
        testsupport::runFor(60);
        return !events.contains("quit");
    }
    bool ended() { return testsupport::runUntil([&] { return events.contains("quit"); }); }

    std::unique_ptr<QuitPolicy> policy;
    QStringList events;
    testsupport::TestHttpServer server;
};

} // namespace

TEST_F(QuitPolicyTest, ClosingWithNoWorkEndsAtOnce)
{
    policy->lastWindowClosed();
    EXPECT_EQ(events, QStringList{"quit"});
    EXPECT_FALSE(policy->isWaitingForWork());

    // A window still on screen (the preferences, an alert) keeps it.
    events.clear();
    QWidget other;
    other.show();
    policy->lastWindowClosed();
    EXPECT_TRUE(stillRunning());
}

// Each kind of work keeps the program until it has ended and reported: a
// background job (backups, removals, scans), a download (installs), an
// update run (between its downloads and installs too).
TEST_F(QuitPolicyTest, ClosingDuringWorkEndsWhenTheWorkHasReported)
{
    // A background job held until released.
    {
        std::atomic<bool> release{false};
        Flintwell::performBlockInBackground([&] {
            while (!release)
                QThread::msleep(1);
            Flintwell::performBlockOnMainThread([&] { events.append("job reported"); });
        });
        policy->lastWindowClosed();
        EXPECT_TRUE(policy->isWaitingForWork());
        EXPECT_TRUE(stillRunning());
        release = true;
        ASSERT_TRUE(ended());
        EXPECT_EQ(events, (QStringList{"job reported", "quit"}));
    }

    // A download through the request layer, held by the server.
    events.clear();
    {
        server.serve("/addon.rar", QByteArray(2048, 'r'), {.hold = true});
        HttpRequestManager::sharedHttpRequestManager().startDownloadWithUrl(
            server.url("/addon.rar"), dir.filePath("dl/addon.rar"), nullptr, true,
            [this](const platform::HttpRequestPtr&, bool ok) { events.append(ok ? "installed" : "failed"); });
        ASSERT_TRUE(server.waitForHeld("/addon.rar", 1));
        policy->lastWindowClosed();
        EXPECT_TRUE(stillRunning());
        server.release("/addon.rar");
        ASSERT_TRUE(ended());
        EXPECT_EQ(events, (QStringList{"installed", "quit"}));
    }

    // An update run of one plain file: its unpack and install come after the
    // download's end.
    events.clear();
    {
        testsupport::TempDefaults runStore;
        storeWowPath(makeFolder("game", true));
        const QByteArray content(100000, 'x');
        server.serve("/eui/A/a.lua", content, {.hold = true});
        FileUpdater updater;
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        ASSERT_TRUE(updater.addItemWithUrl(QUrl(server.url("/eui/A/a.lua")),
                                           AppDelegate::cachePath() + "/EUI-quit-test/A/a.lua", "A/a.lua", "", md5, 0));
        updater.setUpdateCompletedBlock([this](FileUpdater&, const std::optional<platform::FWError>& error,
                                               const std::optional<FileUpdater::FileItemInfoList>&) {
            events.append(error ? "update failed" : "updated");
        });
        updater.start();
        ASSERT_TRUE(server.waitForHeld("/eui/A/a.lua", 1));
        policy->lastWindowClosed();
        EXPECT_TRUE(stillRunning());
        server.release("/eui/A/a.lua");
        ASSERT_TRUE(ended());
        EXPECT_EQ(events, (QStringList{"updated", "quit"}));
    }
}

// Brought back while the work ran (started again): the end of the work does
// not end the program; closing again with no work does.
TEST_F(QuitPolicyTest, AWindowShownAgainKeepsTheProgram)
{
    std::atomic<bool> release{false};
    Flintwell::performBlockInBackground([&] {
        while (!release)
            QThread::msleep(1);
    });
    policy->lastWindowClosed();
    QWidget window;
    window.show();
    release = true;
    ASSERT_TRUE(testsupport::runUntil([] { return platform::runningWorkCount() == 0; }));
    EXPECT_TRUE(stillRunning());
    EXPECT_FALSE(policy->isWaitingForWork());
    window.close();
    policy->lastWindowClosed();
    EXPECT_EQ(events, QStringList{"quit"});
}

// The dock's re-open (macOS): an activation with no window on screen.
TEST_F(QuitPolicyTest, AnActivationWithNoWindowShownReopens)
{
    EXPECT_TRUE(QuitPolicy::activationReopens(Qt::ApplicationActive));
    EXPECT_FALSE(QuitPolicy::activationReopens(Qt::ApplicationInactive));
    QWidget window;
    window.show();
    EXPECT_FALSE(QuitPolicy::activationReopens(Qt::ApplicationActive));
}

// Started again while running: the re-open shows the main window again on
// its tab, or the preferences while no valid folder is set.
TEST_F(QuitPolicyTest, AnotherStartBringsTheWindowBack)
{
    registerRecordingTabs();
    storeWowPath(makeFolder("valid", true));
    makeDelegate().applicationDidFinishLaunching();
    RootWindowController* root = delegate->rootWindowController();
    ASSERT_TRUE(root->isWindowVisible());
    root->close();
    delegate->reopenFromAnotherStart();
    EXPECT_TRUE(root->isWindowVisible());
    EXPECT_EQ(madeTab(0)->selected, 1);

    root->window()->showMinimized();
    delegate->reopenFromAnotherStart();
    EXPECT_FALSE(root->window()->isMinimized());
    EXPECT_TRUE(presenter.alerts.isEmpty());
}
