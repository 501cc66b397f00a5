/*
 * Checks the update check from the served manifest to what the user sees: a window for a newer
 * build, otherwise an alert or silence. A local HTTP server plays the update server, and check()
 * runs one round through the delegate and waits for its end. The sender given to checkForUpdates()
 * decides the reporting: null is the silent check of the launch, an action is the menu's check,
 * which also reports failures. The last two tests use an UpdateWindowController without the
 * delegate, for its buttons and its part in a download.
 */
#include "ShellFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>

#include "platform/BundleInfo.h"
#include "platform/ShownText.h"
#include "platform/ui/DoubleProgressBar.h"
#include "request/HttpRequestManager.h"
#include "shell/ui/MainMenu.h"
#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/UpdateWindowController.h"
#include "support/HeldReads.h"
#include "support/TestHttpServer.h"

using namespace shelltest;

namespace {

// The manifests are built relative to this number, so the cases follow the program's own build
// number.
const qint64 kLocalBuild = platform::BundleInfo::version().toLongLong();

// Takes a QVariant so that a test can send the build as a number or as text. The default note has
// a line break and a percent sign, which must reach the window unchanged.
QByteArray manifest(const QVariant& ver, const QString& vername = "9.9.9",
                    const QString& note = "修复了若干问题。\n新增 100% 完成提示。")
{
    QVariantMap m{{"vername", vername},
                  {"note", note},
                  {"url", "https://downloads.example.org/quillmoor/Quillmoor-9.9.9.dmg"},
                  {"hisUrl", "https://downloads.example.org/quillmoor/history.html"}};
    // An invalid QVariant leaves the key out altogether instead of writing a null.
    if (ver.isValid())
        m.insert("ver", ver);
    return QJsonDocument::fromVariant(m).toJson();
}

class UpdateCheckTest : public ShellTest {
protected:
    // The base empties the build settings, so the address is set after it. The delegate is made
    // but not launched, so the checks in a test are those it starts itself.
    void SetUp() override
    {
        ShellTest::SetUp();
        useManifest(server.url("/qlm_ver_check.json"));
        makeDelegate();
    }
    // Changes the one field in a copy of the current settings and leaves the others as they are.
    void useManifest(const QString& address)
    {
        BuildSettings settings = BuildConfig::current();
        settings.updateManifestUrl = address;
        BuildConfig::setCurrent(settings);
    }
    void serveManifest(const QByteArray& body)
    {
        server.serve("/qlm_ver_check.json", body, {.contentType = "application/json; charset=utf-8"});
    }
    bool updateShown() const { return delegate->update() && delegate->update()->isWindowVisible(); }
    // Runs one check and waits for its outcome.
    void check(bool fromMenu)
    {
        // Clears what an earlier round left, so a window or alert seen afterwards belongs to this
        // check.
        presenter.alerts.clear();
        if (delegate->update())
            delegate->update()->close();
        QAction menuItem;
        delegate->checkForUpdates(fromMenu ? &menuItem : nullptr);
        auto& queue = *HttpRequestManager::sharedHttpRequestManager().requestQueue();
        // An empty queue means only that the transfer is over; the manifest is still to be parsed
        // on another thread.
        ASSERT_TRUE(testsupport::runUntil([&] { return queue.requestsCount() == 0; }));
        // Gives that parsing time to show its result. The return value is ignored on purpose: a
        // silent check without a newer build shows nothing and uses up the whole 100 ms.
        testsupport::runUntil([&] { return updateShown() || !presenter.alerts.isEmpty(); }, 100);
    }

    testsupport::TestHttpServer server;
};

} // namespace

TEST_F(UpdateCheckTest, NewerAndNotNewerBuilds)
{
    const QString upToDate = QStringLiteral("最新版本\n当前版本 v%1 已经是最新版本了！").arg(platform::BundleInfo::shortVersion());
    const QString unreadable = QStringLiteral("检查更新失败\n更新信息无法识别。");
    struct Case {
        const char* name;
        QByteArray body;
        bool newer;
        QString menuAlert;  // what the menu's check says when no window opens
        int status = 200;
    };
    // With a local build of 120, the text " +121 beta" reads as 121 and is newer, while 120.9 is
    // cut to 120 and is not; rounding would wrongly open the window. "v121" does not begin with a
    // number and counts as unreadable. The 404 row carries a newer build to show that the status
    // is judged before the body.
    const Case cases[] = {
        {"newer build", manifest(kLocalBuild + 1), true, {}},
        {"equal build", manifest(kLocalBuild), false, upToDate},
        {"older build", manifest(kLocalBuild - 1), false, upToDate},
        {"newer build as text", manifest(QString::number(kLocalBuild + 1)), true, {}},
        {"text with blanks, sign and words", manifest(QString(" +%1 beta").arg(kLocalBuild + 1)), true, {}},
        {"fractional number", manifest(double(kLocalBuild) + 0.9), false, upToDate},
        // No build number to compare: the check failed, it did not find the newest.
        {"text without leading digits", manifest(QString("v%1").arg(kLocalBuild + 1)), false, unreadable},
        {"no ver", manifest(QVariant()), false, unreadable},
        {"not JSON", "<html>502 Bad Gateway</html>", false, unreadable},
        {"JSON array", "[1, 2]", false, unreadable},
        {"error status", manifest(kLocalBuild + 1), false, "检查更新失败\n更新服务器返回了错误（HTTP 404）。", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/qlm_ver_check.json", c.body,
                     {.status = c.status, .contentType = "application/json; charset=utf-8"});
        for (bool fromMenu : {false, true}) {
            SCOPED_TRACE(fromMenu ? "menu" : "silent");
            check(fromMenu);
            EXPECT_EQ(updateShown(), c.newer);
            // A newer build opens the window in both modes, so an alert is due only when the menu
            // asked and there is nothing newer.
            const bool reported = !c.newer && fromMenu;
            EXPECT_EQ(presenter.alertTexts(), reported ? QStringList{c.menuAlert} : QStringList{});
            if (reported) {
                EXPECT_TRUE(presenter.alerts[0].modal);
                EXPECT_EQ(presenter.alerts[0].alert.buttons, QStringList{"好"});
            }
        }
    }
}

// The manifest (as large as any document may be) is parsed off the main
// thread; only what the check reads comes back to it.
TEST_F(UpdateCheckTest, TheManifestIsReadOffTheMainThread)
{
    // Holds the parsing back until releaseAll() and counts on which thread it ran.
    testsupport::HeldReads reads;
    QVariantMap m = QJsonDocument::fromJson(manifest(kLocalBuild + 1)).toVariant().toMap();
    // An entry the check has no use for; the manifest must still be accepted with it.
    m.insert("padding", QVariantList{1, 2, 3});
    serveManifest(QJsonDocument::fromVariant(m).toJson());
    delegate->checkForUpdates(nullptr);
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 1; }));
    // The event loop keeps turning while the read is held, so the main thread is not waiting for
    // it, and no window may open yet.
    testsupport::runFor(50);
    EXPECT_FALSE(updateShown());
    reads.releaseAll();
    ASSERT_TRUE(testsupport::runUntil([&] { return updateShown(); }));
    EXPECT_EQ(reads.onMain, 0);
    EXPECT_EQ(reads.offMain, 1);
}

// A check that could not be made is silent at launch and says so from the menu.
TEST_F(UpdateCheckTest, FailedChecksSaySoFromTheMenu)
{
    // The server lives only inside the block below. Its address stays well formed, but the server
    // behind it is gone when the check runs.
    QString deadAddress;
    {
        testsupport::TestHttpServer dead;
        deadAddress = dead.url("/qlm_ver_check.json");
    }
    // The menu's alert tells a failed connection from a missing address, and for the latter names
    // the configuration file and the setting.
    const std::pair<QString, QString> cases[] = {
        {deadAddress, "检查更新失败\n无法连接更新服务器，请检查网络后重试。"},
        {QString(), QStringLiteral("检查更新失败\n未配置更新检查地址（%1 中的 updateManifestUrl）")
                        .arg(QDir::toNativeSeparators(BuildConfig::configurationFilePath()))},
    };
    for (const auto& [address, alert] : cases) {
        SCOPED_TRACE(address.toStdString());
        useManifest(address);
        check(false);
        EXPECT_FALSE(updateShown());
        EXPECT_TRUE(presenter.alerts.isEmpty());
        check(true);
        EXPECT_FALSE(updateShown());
        EXPECT_EQ(presenter.alertTexts(), QStringList{alert});
    }
}

TEST_F(UpdateCheckTest, WindowShowsTheManifestAndIsReused)
{
    serveManifest(manifest(kLocalBuild + 1, "9.9.9"));
    check(false);
    UpdateWindowController* update = delegate->update();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->curVersion(), platform::BundleInfo::shortVersion());
    EXPECT_EQ(update->lastVersion(), "9.9.9");
    EXPECT_EQ(update->note(), "修复了若干问题。\n新增 100% 完成提示。");
    // The widgets are found by object name; renaming one in the window makes findChild() return
    // null here.
    EXPECT_EQ(update->window()->findChild<QLabel*>("lastVersionLabel")->text(), "9.9.9");
    EXPECT_EQ(update->window()->findChild<QPlainTextEdit*>("noteView")->toPlainText(), *update->note());
    // The file name is the last part of the download address, and the save path puts it in the
    // cache folder.
    EXPECT_EQ(update->fileName(), "Quillmoor-9.9.9.dmg");
    EXPECT_EQ(update->savePath(), AppDelegate::cachePath() + "/Quillmoor-9.9.9.dmg");

    serveManifest(manifest(kLocalBuild + 2, "10.0.0"));
    check(true);
    EXPECT_EQ(delegate->update(), update);
    EXPECT_EQ(update->lastVersion(), "10.0.0");
    // The menu asked this time, but the window itself is the answer, so no alert comes on top.
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

// A manifest within its cap may still hold megabytes of text: the window
// shows a cut of it, as laying out all of it would hold the window.
TEST_F(UpdateCheckTest, WindowShowsLongTextsCut)
{
    const QString vername(2 * platform::kMaxShownLineChars, QLatin1Char('9'));
    // The sentence is nine characters long with its line break. For a cap of 1000 this gives 111 +
    // 100 = 211 repeats or 1899 characters, so the note is over the cap whatever the division
    // drops.
    const QString note = QStringLiteral("修复了若干问题。\n").repeated(int(platform::kMaxShownNoteChars / 9 + 100));
    serveManifest(manifest(kLocalBuild + 1, vername, note));
    check(false);
    UpdateWindowController* update = delegate->update();
    ASSERT_NE(update, nullptr);
    // The controller keeps both texts in full; only the widgets get the cut.
    EXPECT_EQ(update->lastVersion(), vername);
    EXPECT_EQ(update->note(), note);
    // The ellipsis (U+2026) comes after the cut, so the shown text is one character longer than
    // the cap.
    EXPECT_EQ(update->window()->findChild<QLabel*>("lastVersionLabel")->text(),
              vername.left(platform::kMaxShownLineChars) + QChar(0x2026));
    EXPECT_EQ(update->window()->findChild<QPlainTextEdit*>("noteView")->toPlainText(),
              note.left(platform::kMaxShownNoteChars) + QChar(0x2026));
}

// The launch queues the silent check before the main window controller is
// made; a newer build's window opens beside the preferences as well.
TEST_F(UpdateCheckTest, LaunchCheckIsSilentAndOpensTheWindow)
{
    // Served before the launch, as the launch itself starts the check. No game folder is stored,
    // which is why the preferences are up below.
    serveManifest(manifest(kLocalBuild + 1));
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testsupport::runUntil([&] { return updateShown(); }));
    EXPECT_TRUE(delegate->preferences()->isWindowVisible());
    EXPECT_TRUE(presenter.alerts.isEmpty());

    // The menu action runs the reporting check.
    serveManifest(manifest(kLocalBuild));
    // An equal build is served now, so the alert awaited below can only come from a check that
    // reports.
    presenter.alerts.clear();
    delegate->mainMenu()->checkForUpdatesAction()->trigger();
    ASSERT_TRUE(testsupport::runUntil([&] { return !presenter.alerts.isEmpty(); }));
}

// The manifest's addresses come from outside: only web pages open.
TEST_F(UpdateCheckTest, ButtonsOpenOnlyWebAddresses)
{
    UpdateWindowController update;
    update.setData({{"vername", "2"}, {"url", "https://example.org/dl/q.dmg"}, {"hisUrl", "http://example.org/h"}});
    update.showWindow();
    // Opening the history leaves the window up, whereas the download button closes it.
    update.versionHist(nullptr);
    EXPECT_TRUE(update.isWindowVisible());
    update.btnDown()->click();
    EXPECT_FALSE(update.isWindowVisible());
    EXPECT_EQ(presenter.openedUrls, (QList<QUrl>{QUrl("http://example.org/h"), QUrl("https://example.org/dl/q.dmg")}));

    presenter.openedUrls.clear();
    update.setData({{"url", "file:///Applications/Calculator.app"}, {"hisUrl", "javascript:alert(1)"}});
    update.showWindow();
    update.versionHist(nullptr);
    // The button closes the window even when its address is refused and nothing opens.
    update.onBtnAction(nullptr);
    EXPECT_TRUE(presenter.openedUrls.isEmpty());
    EXPECT_FALSE(update.isWindowVisible());

    // Missing addresses open nothing; a file name that climbs out of the cache gives no save path.
    update.setData({{"url", "https://example.org/a/.."}});
    // The last part of this address is "..", which joined to the cache folder would name its
    // parent.
    EXPECT_EQ(update.savePath(), std::nullopt);
    // setData() replaces the earlier data rather than merging into it: the previous history
    // address is gone.
    EXPECT_EQ(update.hisUrl(), std::nullopt);
    update.versionHist(nullptr);
    EXPECT_TRUE(presenter.openedUrls.isEmpty());
}

// The window as a download's progress receiver, and cancel() resetting it.
TEST_F(UpdateCheckTest, ProgressReceiverAndCancel)
{
    // 1572864 bytes are 1.5 × 1024 × 1024, hence the 1.50MB expected in the tip.
    server.serve("/release.dmg", QByteArray(1572864, 'r'));
    UpdateWindowController update;
    bool finished = false;
    const auto request = HttpRequestManager::sharedHttpRequestManager().startDownloadWithUrl(
        server.url("/release.dmg"), dir.filePath("dl/release.dmg"), &update, true,
        [&](const platform::HttpRequestPtr&, bool) { finished = true; });
    update.setRequest(request);
    ASSERT_TRUE(testsupport::runUntil([&] { return finished; }));
    // Lets events still queued at the download's end arrive before the window's figures are read.
    testsupport::drainEvents();
    EXPECT_EQ(update.bytes(), 1572864);
    EXPECT_EQ(update.tip(), "1.50MB/1.50MB");
    // The bar runs in percent, not in bytes.
    EXPECT_DOUBLE_EQ(update.downloadProgress()->maxValue(), 100.0);
    EXPECT_DOUBLE_EQ(update.downloadProgress()->doubleValue(), 100.0);

    // Checked by hand, so that cancel() has a button state to reset.
    update.btnDown()->setChecked(true);
    update.cancel();
    EXPECT_EQ(update.request(), nullptr);
    EXPECT_EQ(update.bytes(), 0);
    EXPECT_EQ(update.tip(), "");
    EXPECT_DOUBLE_EQ(update.downloadProgress()->doubleValue(), 0.0);
    EXPECT_FALSE(update.btnDown()->isChecked());

    // A running download is stopped and no longer reports here.
    server.serve("/held.dmg", QByteArray(4096, 'h'), {.hold = true});
    // Empty until the completion block runs, which tells a download that has not reported from one
    // that reported failure.
    std::optional<bool> outcome;
    const auto held = HttpRequestManager::sharedHttpRequestManager().startDownloadWithUrl(
        server.url("/held.dmg"), dir.filePath("dl/held.dmg"), &update, true,
        [&](const platform::HttpRequestPtr&, bool ok) { outcome = ok; });
    // Hands the window the request that cancel() is to stop.
    update.setRequest(held);
    // Waits until the server holds the request, so that cancel() meets a download under way and
    // not one still queued.
    ASSERT_TRUE(server.waitForHeld("/held.dmg", 1));
    update.cancel();
    server.release("/held.dmg");
    // A cancelled download still calls its completion block, with false.
    ASSERT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    // The test's own handle can still be asked after the window has let go of the request.
    EXPECT_TRUE(held->isCancelled());
    // Released only after cancel(), the 4096 bytes must not show up in the window's count.
    EXPECT_EQ(update.bytes(), 0);
}
