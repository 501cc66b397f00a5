/*
 * Checks the preferences window: the number of parallel downloads, the size and clearing of the
 * cache, and the check a chosen game folder must pass before it is stored. The fixture gives the
 * process its own bundle name and cache folder, makes a delegate without launching it, and opens
 * the preferences through prefs(). Folder tests call checkPath() or click the browse button, then
 * compare the stored path, the alerts and the change notices. Those about the main window launch
 * the delegate first, since checkPath() acts differently while the application still waits for a
 * valid folder.
 */
#include "ShellFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/ui/GameFolder.h"
#include "shell/ui/PreferencesController.h"
#include "shell/ui/RootWindowController.h"
#include "utility/FWFileManager.h"

using namespace shelltest;
using platform::UserDefaults;

namespace {

const QString kPathAlert = QStringLiteral("路径错误\n请选择正确的游戏文件夹路径!");
// A folder without the game: the alert also names what it lacks.
const QString kNoGameAlert = kPathAlert + QStringLiteral("\n所选文件夹中没有 ") + shell::gameMarkersText();

class PreferencesTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A cache folder of this process alone: other test programs running at
        // the same time use the shared one.
        platform::BundleInfo::setNameForTesting(
            QStringLiteral("QuillmoorPrefsTest-%1").arg(QCoreApplication::applicationPid()));
        // Read after the bundle name is set, because the path is built from that name. The copy
        // stays fixed, so TearDown removes the right folder even when a test has changed the name
        // since.
        cache = AppDelegate::cachePath();
        // Clears what an earlier run with the same process id may have left; tests rely on
        // starting without a cache folder.
        QDir(cache).removeRecursively();
        registerRecordingTabs();
        makeDelegate();
    }
    void TearDown() override
    {
        QDir(cache).removeRecursively();
        platform::BundleInfo::setNameForTesting(std::nullopt);
        ShellTest::TearDown();
    }
    // Each call also shows the window, so calling it after a close opens the preferences again.
    // The reference is good only as long as the delegate lives.
    PreferencesController& prefs()
    {
        delegate->showPreferences(nullptr);
        return *delegate->preferences();
    }
    void writeCacheFile(const QString& relative, qint64 size)
    {
        const QString path = cache + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed ASSERT leaves this helper only, not the test that called it, though the test is
        // still marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'z'));
    }
    // Notices of a changed game folder, with their object.
    QList<QString> notices;
    // Call this after storing the starting folder, so that the list holds only what the test
    // itself causes.
    void watchNotices()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            delegate.get(), AppDelegate::kWowPathChangedNotification,
            [this](const platform::Notification& n) { notices.append(std::any_cast<QString>(n.object)); });
    }
    QString cache;
};

} // namespace

TEST_F(PreferencesTest, ConcurrencyPopUp)
{
    // Entries go up in steps of five: 15 is the third, index 2, and 30 the sixth, index 5. A
    // stored 3 matches no entry and selects nothing (-1), while 0 is treated like no stored value
    // and shows the first entry.
    const std::pair<std::optional<qint64>, int> shown[] = {
        {std::nullopt, 0}, {5, 0}, {15, 2}, {30, 5}, {3, -1}, {0, 0}};
    for (const auto& [stored, index] : shown) {
        // A store per row; without it the empty first row would see values from elsewhere.
        testsupport::TempDefaults caseStore;
        if (stored)
            UserDefaults::standardUserDefaults().setInteger(*stored, AppDelegate::kMaxConcurrentCountKey);
        PreferencesController controller;
        EXPECT_EQ(controller.maxConcurrentCount()->currentIndex(), index) << stored.value_or(-1);
    }

    QComboBox* popUp = prefs().maxConcurrentCount();
    for (const auto& [index, stored] : {std::pair{0, 5}, std::pair{3, 20}}) {
        popUp->setCurrentIndex(index);
        // QComboBox emits activated only for a choice by the user, not for setCurrentIndex(), so
        // the test emits it by hand to reach the code that stores the value.
        emit popUp->activated(index);
        // Index 3 is the fourth entry, 4 * 5 = 20, and the stored number is the count itself, not
        // the index.
        EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(AppDelegate::kMaxConcurrentCountKey), stored);
        EXPECT_EQ(AppDelegate::maxConcurrentDownloadCount(), unsigned(stored));
    }
}

TEST_F(PreferencesTest, CacheSizeText)
{
    // 1572864 / 1048576 = 1.5, so a megabyte here is 1024 * 1024 bytes.
    EXPECT_EQ(PreferencesController::cacheSizeText(1572864), "1.50MB");
    EXPECT_EQ(PreferencesController::cacheSizeText(0), "0.00MB");
    // 5 KB is about 0.005 MB, just under the half that would round up to 0.01.
    EXPECT_EQ(PreferencesController::cacheSizeText(5 * 1024), "0.00MB");
    EXPECT_EQ(PreferencesController::currentCacheSizeText(), "0.00MB");  // no cache folder yet

    writeCacheFile("BigFoot/list.xml.z", 1048576);
    // 1048576 + 524288 = 1572864 bytes, shown as 1.50MB. This file lies two folders down, so the
    // size has to include nested folders.
    writeCacheFile("EUI/a/b.lua", 524288);
    storeWowPath("/stored/game");
    PreferencesController& p = prefs();
    EXPECT_EQ(p.cacheSize(), "1.50MB");
    EXPECT_EQ(p.window()->findChild<QLabel*>("cacheSizeLabel")->text(), "1.50MB");
    EXPECT_EQ(p.wowPath()->text(), "/stored/game");
}

TEST_F(PreferencesTest, ClearingTheCache)
{
    writeCacheFile("MoguPlugin/pluglist.xml", 2 * 1048576);
    PreferencesController& p = prefs();
    ASSERT_EQ(p.cacheSize(), "2.00MB");
    // The overlay is laid over the button's parent widget, so that is where the test looks for it.
    QWidget* host = p.btnClearCache()->parentWidget();

    p.btnClearCache()->click();
    // No event loop runs between the click and this lookup, so the busy overlay must be up before
    // click() returns. The clearing itself ends later, which is why the size is awaited below.
    platform::ProgressOverlay* busy = platform::ProgressOverlay::overlayForView(host);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->mode(), platform::ProgressOverlay::Mode::Busy);

    ASSERT_TRUE(testsupport::runUntil([&] { return p.cacheSize() == "0.00MB"; }));
    // The busy overlay turned into the tip.
    EXPECT_EQ(platform::ProgressOverlay::allOverlaysForView(host).size(), 1);
    EXPECT_EQ(busy->mode(), platform::ProgressOverlay::Mode::CustomView);
    EXPECT_EQ(busy->labelText(), "缓存已清空");
    // Only the contents go; the cache folder itself stays. Hidden entries are listed too, so a
    // leftover dot file would fail the next check.
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(QDir(cache).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(p.window()->findChild<QLabel*>("cacheSizeLabel")->text(), "0.00MB");
}

// A cache path that is not strictly inside the caches folder (an empty or
// odd bundle name) is never emptied.
TEST_F(PreferencesTest, ClearingRefusesACacheOutsideTheCachesFolder)
{
    const QString caches = FWFileManager::pathForCachesDirectory();
    // The sentinel stands for another application's data beside the cache. The process id keeps
    // test programs that run at the same time apart.
    const QString sentinel = caches + QStringLiteral("/other-app-%1/keep").arg(QCoreApplication::applicationPid());
    QDir().mkpath(QFileInfo(sentinel).path());
    QFile(sentinel).open(QIODevice::WriteOnly);
    PreferencesController& p = prefs();
    QWidget* host = p.btnClearCache()->parentWidget();

    // An empty name makes the cache path the caches folder itself, and ".." makes it the folder
    // above. Emptying either would take the sentinel along.
    for (const char* name : {"", ".."}) {
        // The name changes while the preferences are already open, so the path has to be worked
        // out and checked at each click.
        platform::BundleInfo::setNameForTesting(QString::fromLatin1(name));
        p.btnClearCache()->click();
        // Clearing does not finish within the click, so the loop runs a while; a wrongly started
        // removal would show in the next check.
        testsupport::runFor(50);
        EXPECT_TRUE(QFile::exists(sentinel)) << name;
        platform::ProgressOverlay* tip = platform::ProgressOverlay::overlayForView(host);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->mode(), platform::ProgressOverlay::Mode::CustomView);
        // The refusal also ends in a tip, but its text must not claim that the cache was emptied.
        EXPECT_NE(tip->labelText(), "缓存已清空");
    }
    QDir(QFileInfo(sentinel).path()).removeRecursively();
}

TEST_F(PreferencesTest, CheckPathOutcomes)
{
    const QString first = makeFolder("first", true);
    const QString noGame = makeFolder("nogame", false);
    const QString file = makeFile("file");
    storeWowPath(first);
    // Registered after the first folder is stored, so the list must still be empty at the end.
    watchNotices();
    PreferencesController& p = prefs();

    // Blank, missing, a file, a folder without the game: nothing is taken.
    for (const std::optional<QString>& path : {std::optional<QString>(), std::optional<QString>("  \t"),
                                               std::optional(dir.filePath("gone")), std::optional(file),
                                               std::optional(noGame)}) {
        presenter.alerts.clear();
        p.checkPath(path);
        // Blank covers both no path at all and one of white space only, such as two spaces and a
        // tab.
        const bool blank = !path || path->trimmed().isEmpty();
        // A path that is gone or is a file is refused without an alert; only blank input and a
        // folder without the game are reported, each with its own text.
        const bool alerted = blank || path == noGame;
        EXPECT_EQ(presenter.alertTexts(),
                  alerted ? QStringList{blank ? kPathAlert : kNoGameAlert} : QStringList{})
            << path.value_or("-").toStdString();
        if (alerted) {
            // Not modal, unlike the alert for a wrong folder at launch.
            EXPECT_FALSE(presenter.alerts[0].modal);
        }
        // Whatever the reason for the refusal, the folder stored before stays.
        EXPECT_EQ(storedWowPath(), first);
    }
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(PreferencesTest, CheckPathWithTheMainWindowShown)
{
    const QString first = makeFolder("first", true);
    const QString second = makeFolder("second", true);
    storeWowPath(first);
    // Launching with a valid folder brings up the main window, so the application is no longer
    // waiting for a folder when checkPath() runs.
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->rootWindowController()->isWindowVisible());
    watchNotices();
    PreferencesController& p = prefs();

    // The stored folder again: no alert, no notice, no window change.
    p.checkPath(first);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(p.isWindowVisible());

    // Another valid folder: stored and announced; the preferences stay.
    p.checkPath(second);
    EXPECT_EQ(storedWowPath(), second);
    EXPECT_EQ(notices, QList<QString>{second});
    EXPECT_EQ(p.wowPath()->text(), second);
    // The preferences close only when the choice is what opens the main window; here it was
    // already open.
    EXPECT_TRUE(p.isWindowVisible());
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

// Waiting for a valid folder, the user fixes the stored folder's contents and
// chooses it again: it is checked and the main window opens.
TEST_F(PreferencesTest, CheckPathSameFolderFixedWhileWaiting)
{
    const QString game = makeFolder("game", false);
    storeWowPath(game);
    delegate->applicationDidFinishLaunching();
    PreferencesController& p = prefs();
    ASSERT_TRUE(p.isWindowVisible());
    ASSERT_FALSE(delegate->rootWindowController()->isWindowVisible());
    watchNotices();
    // The launch has raised its own alert about this folder; clearing it leaves only those from
    // checkPath().
    presenter.alerts.clear();

    p.checkPath(game);  // still without the game
    EXPECT_EQ(presenter.alertTexts(), QStringList{kNoGameAlert});
    EXPECT_FALSE(delegate->rootWindowController()->isWindowLoaded());

    // A folder of this name is enough as a marker, and it counts on both platforms, so the test
    // does not depend on where it runs.
    QDir().mkpath(game + "/World of Warcraft.app");
    p.checkPath(game);
    EXPECT_TRUE(delegate->rootWindowController()->isWindowVisible());
    EXPECT_FALSE(p.isWindowVisible());
    EXPECT_EQ(storedWowPath(), game);
    // The path is the same as before, so no change is announced even though the main window opens.
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_NE(madeTab(0), nullptr);
    EXPECT_EQ(madeTab(0)->selected, 1);
}

TEST_F(PreferencesTest, BrowseCancelled)
{
    const QString first = makeFolder("first", true);
    storeWowPath(first);
    PreferencesController& p = prefs();
    // An empty answer stands for a cancelled panel.
    presenter.folderAnswer.reset();
    p.btnBrowse()->click();
    // The panel's answer arrives through the event loop, so pending events are run before checking
    // that nothing changed.
    testsupport::drainEvents();
    ASSERT_EQ(presenter.folderPanels.size(), 1);
    EXPECT_EQ(presenter.folderPanels[0].window, p.window());
    // The panel starts in the folder stored at present.
    EXPECT_EQ(presenter.folderPanels[0].panel.startDirectory, first);
    EXPECT_EQ(storedWowPath(), first);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_TRUE(p.isWindowVisible());
}

// What makes a folder the game's, per platform: the macOS game, or elsewhere
// also the Windows build that runs the game on Linux.
TEST_F(PreferencesTest, GameFolderMarkersPerPlatform)
{
    using shell::GameFolderState;
    using shell::GamePlatform;
    const QString app = makeFolder("mac", false) + "/World of Warcraft.app";
    QDir().mkpath(app + "/Contents");
    const QString retail = makeFolder("retail", false);
    makeFile("retail/Wow.exe");
    QDir().mkpath(retail + "/Interface/AddOns");
    const QString classic = makeFolder("classic", false);
    makeFile("classic/WowClassic.exe");
    const QString linked = makeFolder("linked", false);
    // A symbolic link to the executable must count like the file itself.
    ASSERT_TRUE(QFile::link(retail + "/Wow.exe", linked + "/Wow.exe"));
    const QString other = makeFolder("other", false);
    // The name only begins like a marker; with the extra ending it must not match.
    makeFile("other/wow.exe.bak");
    struct Case {
        QString folder;
        GameFolderState mac;
        GameFolderState elsewhere;
    };
    // On macOS only the application bundle counts, while elsewhere the Windows executables count
    // as well. A path to Wow.exe itself is not a folder, and a path that does not exist has a
    // state of its own.
    const Case cases[] = {
        {QFileInfo(app).path(), GameFolderState::Valid, GameFolderState::Valid},
        {retail, GameFolderState::LacksGame, GameFolderState::Valid},
        {classic, GameFolderState::LacksGame, GameFolderState::Valid},
        {linked, GameFolderState::LacksGame, GameFolderState::Valid},
        {other, GameFolderState::LacksGame, GameFolderState::LacksGame},
        {retail + "/Wow.exe", GameFolderState::NotAFolder, GameFolderState::NotAFolder},
        {dir.filePath("gone"), GameFolderState::Missing, GameFolderState::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // The platform is passed as an argument, so one run checks both rule sets on any system.
        EXPECT_EQ(shell::gameFolderState(c.folder, GamePlatform::MacOS), c.mac);
        EXPECT_EQ(shell::gameFolderState(c.folder, GamePlatform::Other), c.elsewhere);
    }

    // The hint and the alert name what each platform looks for.
    EXPECT_EQ(shell::gameFolderHint(GamePlatform::MacOS), "游戏目录中应包含 World of Warcraft.app");
    EXPECT_EQ(shell::gameFolderHint(GamePlatform::Other),
              "游戏目录中应包含 Wow.exe、WowClassic.exe 或 World of Warcraft.app");
    EXPECT_EQ(shell::missingGameText(GamePlatform::Other), "所选文件夹中没有 Wow.exe、WowClassic.exe 或 World of Warcraft.app");
    // Called without a platform, the hint must match what the open window shows on the system
    // running the test.
    EXPECT_EQ(prefs().window()->findChild<QLabel*>("wowPathHint")->text(), shell::gameFolderHint());

    // This platform's marker is taken when chosen.
    prefs().checkPath(shell::currentGamePlatform() == GamePlatform::MacOS ? QFileInfo(app).path() : retail);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_TRUE(storedWowPath().has_value());
}
