#include "MoguTabFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSemaphore>
#include <QDirIterator>

#include <ctime>
#include <sys/time.h>

#include <atomic>

#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/ShownText.h"

#include "platform/ui/DoubleProgressBar.h"

using namespace mogutest;

namespace {

QByteArray rar(const std::function<void(testsupport::RarWriter&)>& fill)
{
    testsupport::RarWriter writer;
    fill(writer);
    return writer.bytes();
}

// Hidden leftovers of an install or removal (swap names, unpack folders).
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\.")));
}

class MoguInstallTest : public MoguTabTest {
public:
    void TearDown() override
    {
        MoguTabTest::TearDown();
        platform::ArchiveReader::setMaxEntrySize(0);
    }

    // Every overlay of the tab has hidden (tips hide by themselves).
    bool overlaysDone()
    {
        return testsupport::runUntil([&] {
            for (const auto* overlay : platform::ProgressOverlay::allOverlaysForView(tab->view()))
                if (!overlay->isFinished())
                    return false;
            return true;
        });
    }
    // Shows `entries` from a current cached list and waits for the display.
    void showList(const QList<Entry>& entries)
    {
        cacheList(QStringLiteral("7"), entries);
        serveInfo("Plug=7");
        selectTab();
        ASSERT_TRUE(waitForTip(shownTip()));
    }
    // Presses the row's toggle and waits for the install or removal to end.
    void pressAndWait(const QString& name, const QString& finalTip)
    {
        tips.clear();
        pressToggle(name);
        ASSERT_TRUE(waitForTip(finalTip)) << tab->tip().toStdString();
    }
};

TEST_F(MoguInstallTest, InstallReplacesTheAddOnFolderWithTheArchivesFolder)
{
    const QString url = QStringLiteral("plug/甲 Foo.rar");
    showList({{QStringLiteral("Foo"), QStringLiteral("2.0"), QStringLiteral("Foo"), url}});
    PluginCell* row = rowOf(QStringLiteral("Foo"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->button()->isChecked());

    // Installed elsewhere after the first display: still shown as not
    // installed, and replaced entirely by the archive's folder.
    ASSERT_TRUE(writeFile(addon("Foo/Old.lua"), "old"));
    ASSERT_TRUE(writeFile(addon("Keep/Keep.toc"), "other add-on"));
    // Left in the work folder by an earlier archive: never mixed in.
    ASSERT_TRUE(writeFile(MoguViewController::workPath() + QStringLiteral("/Foo/Stale.lua"), "stale"));
    const QByteArray cachedList = readFile(MoguViewController::pluginListPath());
    const QByteArray toc = "## Title: Foo\n## Version: 2.0\n";
    const QByteArray lua = QByteArray("print('foo')\n").repeated(2000);
    serveArchive(url, rar([&](testsupport::RarWriter& w) {
        w.folder(QStringLiteral("Foo"))
            .file(QStringLiteral("Foo/Foo.toc"), toc)
            .file(QStringLiteral("Foo/libs/核心.lua"), lua)
            .file(QStringLiteral("Extra/readme.txt"), "second top-level folder")
            .file(QStringLiteral("pluglist.xml"), "not the list");
    }));

    pressAndWait(QStringLiteral("Foo"), QStringLiteral("安装成功!"));
    EXPECT_EQ(tips, (QStringList{QStringLiteral("正在下载 plug/甲 Foo.rar"), QStringLiteral("下载成功！"),
                                 QStringLiteral("正在解压..."), QStringLiteral("正在移动插件到游戏目录..."),
                                 QStringLiteral("安装成功!")}));
    EXPECT_EQ(overlayText(), QStringLiteral("安装成功"));
    EXPECT_TRUE(row->button()->isChecked());
    EXPECT_TRUE(entryNamed(QStringLiteral("Foo"))->installed);
    EXPECT_DOUBLE_EQ(tab->progress()->doubleValue(), 0.0);

    // The escaped address reached the server (which decodes it back).
    EXPECT_EQ(server.requestCount(kArchivePrefix + url), 1);
    EXPECT_EQ(readFile(addon("Foo/Foo.toc")), toc);
    EXPECT_EQ(readFile(addon("Foo/libs/核心.lua")), lua);
    EXPECT_FALSE(QFile::exists(addon("Foo/Old.lua")));
    EXPECT_FALSE(QFile::exists(addon("Extra")));
    EXPECT_FALSE(QFile::exists(addon("Foo/Stale.lua")));
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cachedList);
    EXPECT_EQ(readFile(addon("Keep/Keep.toc")), "other add-on");
    EXPECT_TRUE(hiddenEntries(addons()).isEmpty());
    EXPECT_TRUE(hiddenEntries(MoguViewController::workPath()).isEmpty());
    // The downloaded archive stays, in the archives' own folder.
    EXPECT_TRUE(QFile::exists(MoguViewController::archivesPath() + QStringLiteral("/plug/甲 Foo.rar")));

    // The overlay hides by itself.
    EXPECT_TRUE(overlaysDone());
}

TEST_F(MoguInstallTest, AnInstallSweepsWhatAKilledOneLeft)
{
    // A killed install left its unpacking folder in the work folder and the
    // old copy it had put aside in AddOns; another install is unpacking
    // right now. The next install removes the leftovers, not the live one.
    const auto leaveTree = [](const QString& file, const QString& top, int minutesOld) {
        ASSERT_TRUE(writeFile(file, "left"));
        const time_t then = time(nullptr) - time_t(minutesOld) * 60;
        const timeval times[2] = {{then, 0}, {then, 0}};
        QStringList items = {top};
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            items.append(it.next());
        for (const QString& item : items)
            ASSERT_EQ(::lutimes(QFile::encodeName(item).constData(), times), 0) << item.toStdString();
    };
    const QString work = MoguViewController::workPath();
    leaveTree(work + QStringLiteral("/.unpack-a1B2c3/Foo/Foo.toc"), work + QStringLiteral("/.unpack-a1B2c3"), 30);
    leaveTree(work + QStringLiteral("/.unpack-b4C5d6/Bar/Bar.toc"), work + QStringLiteral("/.unpack-b4C5d6"), 1);
    leaveTree(addon(QStringLiteral(".Foo.qm-old-1a2b3c4d/Foo.toc")), addon(QStringLiteral(".Foo.qm-old-1a2b3c4d")),
              30);
    showList({{QStringLiteral("Foo"), QStringLiteral("2.0"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    serveArchive(QStringLiteral("Foo.rar"),
                 rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "new"); }));

    pressAndWait(QStringLiteral("Foo"), QStringLiteral("安装成功!"));
    EXPECT_EQ(readFile(addon(QStringLiteral("Foo/Foo.toc"))), "new");
    EXPECT_TRUE(hiddenEntries(addons()).isEmpty()) << hiddenEntries(addons()).join(' ').toStdString();
    EXPECT_EQ(hiddenEntries(work), QStringList{QStringLiteral(".unpack-b4C5d6")});
    EXPECT_TRUE(overlaysDone());
}

// Every way an install can fail leaves AddOns as it was and turns the toggle
// back off.
TEST_F(MoguInstallTest, FailedInstallsLeaveAddOnsAsTheyWere)
{
    struct Case {
        QString name;
        QString folder;
        QString url;
        std::optional<QByteArray> archive;  // nothing: not served (404)
        QString finalTip;
        QString overlay;
    };
    const QByteArray good = rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "new"); });
    const Case cases[] = {
        {QStringLiteral("missing archive"), QStringLiteral("Foo"), QStringLiteral("missing.rar"), std::nullopt,
         QStringLiteral("下载失败！"), QStringLiteral("文件下载失败")},
        {QStringLiteral("unsafe entry"), QStringLiteral("Foo"), QStringLiteral("evil.rar"),
         rar([](testsupport::RarWriter& w) {
             w.file(QStringLiteral("Foo/Foo.toc"), "new").file(QStringLiteral("../../evil.txt"), "evil");
         }),
         QStringLiteral("文件解压失败"), QStringLiteral("文件解压失败")},
        {QStringLiteral("link entry"), QStringLiteral("Foo"), QStringLiteral("link.rar"),
         rar([](testsupport::RarWriter& w) { w.link(QStringLiteral("Foo"), "/etc"); }),
         QStringLiteral("文件解压失败"), QStringLiteral("文件解压失败")},
        {QStringLiteral("no archive"), QStringLiteral("Foo"), QStringLiteral("page.rar"),
         QByteArray("<html><body>not found</body></html>"), QStringLiteral("文件解压失败"),
         QStringLiteral("文件解压失败")},
        // Stopped by the size cap (lowered below for this test).
        {QStringLiteral("entry above the cap"), QStringLiteral("Foo"), QStringLiteral("big.rar"),
         rar([](testsupport::RarWriter& w) {
             w.file(QStringLiteral("Foo/Foo.toc"), "new").file(QStringLiteral("Foo/big.lua"), QByteArray(8192, 'x'));
         }),
         QStringLiteral("文件解压失败"), QStringLiteral("文件解压失败")},
        {QStringLiteral("no such folder"), QStringLiteral("Foo"), QStringLiteral("other.rar"),
         rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Other/Other.toc"), "other"); }),
         QStringLiteral("文件解压失败！"), QStringLiteral("文件解压失败")},
        {QStringLiteral("folder out of AddOns"), QStringLiteral("../Foo"), QStringLiteral("good.rar"), good,
         QStringLiteral("文件解压失败！"), QStringLiteral("文件解压失败")},
        {QStringLiteral("empty folder name"), QString(), QStringLiteral("good2.rar"), good,
         QStringLiteral("文件解压失败！"), QStringLiteral("文件解压失败")},
        {QStringLiteral("archive path out of the cache"), QStringLiteral("Foo"), QStringLiteral("../../x.rar"), good,
         QStringLiteral("下载失败！"), QStringLiteral("文件下载失败")},
    };
    platform::ArchiveReader::setMaxEntrySize(4096);
    QList<Entry> entries;
    for (const Case& c : cases) {
        entries.append({c.name, QStringLiteral("1"), c.folder, c.url});
        if (c.archive)
            serveArchive(c.url, *c.archive);
    }
    showList(entries);
    // Installed after the first display: every row still offers an install.
    ASSERT_TRUE(writeFile(addon("Foo/Foo.toc"), "installed"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PluginCell* row = rowOf(c.name);
        ASSERT_TRUE(row);
        // A previous install's tip may still be up; let it go first.
        ASSERT_TRUE(overlaysDone());
        pressAndWait(c.name, c.finalTip);
        EXPECT_EQ(overlayText(), c.overlay);
        EXPECT_FALSE(row->button()->isChecked());
        EXPECT_FALSE(entryNamed(c.name)->installed);
        EXPECT_EQ(readFile(addon("Foo/Foo.toc")), "installed");
        EXPECT_EQ(QDir(addons()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Foo")});
        EXPECT_TRUE(hiddenEntries(MoguViewController::workPath()).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFile::exists(game + QStringLiteral("/Foo")));
    // The climbing archive path was never asked for.
    EXPECT_EQ(server.requestCount(kArchivePrefix + QStringLiteral("../../x.rar")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/x.rar")), 0);
}

// The unpack and the move run off the main thread: the window goes on while
// they work, and the reports keep their order.
TEST_F(MoguInstallTest, UnpackDoesNotHoldTheWindow)
{
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")},
              {QStringLiteral("Bar"), QStringLiteral("1"), QStringLiteral("Bar"), QStringLiteral("Bar.rar")}});
    serveArchive(QStringLiteral("Foo.rar"), rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "foo"); }));
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> onMainThread{false};
    // Bounded, so that an unpack on the main thread fails the test instead of hanging it.
    MoguViewController::setJobGateForTesting([&] {
        onMainThread = platform::isMainThread();
        entered.release();
        release.tryAcquire(1, 5000);
    });

    tips.clear();
    pressToggle(QStringLiteral("Foo"));
    ASSERT_TRUE(testsupport::runUntil([&] { return entered.available() > 0; }));
    EXPECT_FALSE(onMainThread);
    // Meanwhile the tab answers: a search filters the list.
    EXPECT_EQ(tab->tip(), QStringLiteral("正在解压..."));
    tab->searchField()->setText(QStringLiteral("ba"));
    emit tab->searchField()->returnPressed();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Bar")});
    release.release();

    ASSERT_TRUE(waitForTip(QStringLiteral("安装成功!")));
    EXPECT_EQ(tips, (QStringList{QStringLiteral("正在下载 Foo.rar"), QStringLiteral("下载成功！"), QStringLiteral("正在解压..."),
                                 QStringLiteral("正在移动插件到游戏目录..."), QStringLiteral("安装成功!")}));
    EXPECT_EQ(readFile(addon("Foo/Foo.toc")), "foo");
    EXPECT_TRUE(entryNamed(QStringLiteral("Foo"))->installed);
    EXPECT_EQ(overlayText(), QStringLiteral("安装成功"));
}

// An entry's Url names its archive only: not the cached list, nor anything
// else the tab keeps in its work folder.
TEST_F(MoguInstallTest, ArchiveNamedLikeTheListLeavesTheListAlone)
{
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("pluglist.xml")},
              {QStringLiteral("Up"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("../pluglist.xml")}});
    const QByteArray cachedList = readFile(MoguViewController::pluginListPath());
    const QByteArray archive = rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "foo"); });
    serveArchive(QStringLiteral("pluglist.xml"), archive);

    pressAndWait(QStringLiteral("Foo"), QStringLiteral("安装成功!"));
    EXPECT_EQ(readFile(addon("Foo/Foo.toc")), "foo");
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cachedList);
    EXPECT_EQ(readFile(MoguViewController::archivesPath() + QStringLiteral("/pluglist.xml")), archive);

    // Climbing out of the archives' folder to the list is refused unasked.
    ASSERT_TRUE(overlaysDone());
    pressAndWait(QStringLiteral("Up"), QStringLiteral("下载失败！"));
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cachedList);
    EXPECT_EQ(server.requestCount(kArchivePrefix + QStringLiteral("../pluglist.xml")), 0);
}

// The tip and a row's texts are lines laid out whole: texts of any length
// are cut.
TEST_F(MoguInstallTest, LongTextsAreCutInTheTipAndTheRows)
{
    const QString url = QStringLiteral("deep/").repeated(200) + QStringLiteral("Foo.rar");
    const QString huge(1 << 20, QChar(0x957F));
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), url},
              {huge, huge, QStringLiteral("Huge"), QStringLiteral("Huge.rar")}});
    auto* row = qobject_cast<PluginCell*>(tab->pluginTable()->viewAtRow(1));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name()->text(), huge.left(platform::kMaxShownLineChars) + QChar(0x2026));
    EXPECT_EQ(row->ver()->text(), row->name()->text());
    pressAndWait(QStringLiteral("Foo"), QStringLiteral("下载失败！"));
    ASSERT_FALSE(tips.isEmpty());
    const QString downloading = QStringLiteral("正在下载 ") + url;
    EXPECT_EQ(tips.first(), downloading.left(platform::kMaxShownLineChars) + QChar(0x2026));
}

TEST_F(MoguInstallTest, RemovalMovesTheFolderIntoTheTrash)
{
    ASSERT_TRUE(writeFile(addon("Foo/Foo.toc"), "current"));
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/Foo/Older.lua"), "older copy"));
    ASSERT_TRUE(QDir().mkpath(addon("Gone")));
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/Gone/Gone.toc"), "kept"));
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")},
              {QStringLiteral("Gone"), QStringLiteral("1"), QStringLiteral("Gone"), QStringLiteral("Gone.rar")}});
    PluginCell* row = rowOf(QStringLiteral("Foo"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->button()->isChecked());
    const QString tipBefore = tab->tip();

    pressToggle(QStringLiteral("Foo"));
    EXPECT_EQ(overlayText(), QStringLiteral("操作成功"));
    EXPECT_FALSE(row->button()->isChecked());
    EXPECT_FALSE(entryNamed(QStringLiteral("Foo"))->installed);
    EXPECT_FALSE(QFile::exists(addon("Foo")));
    // The older trash copy gave way to the one just removed.
    EXPECT_EQ(readFile(trash() + QStringLiteral("/Foo/Foo.toc")), "current");
    EXPECT_FALSE(QFile::exists(trash() + QStringLiteral("/Foo/Older.lua")));
    EXPECT_TRUE(hiddenEntries(trash()).isEmpty());
    EXPECT_EQ(tab->tip(), tipBefore);

    // A folder that went away meanwhile: the trash copy stays, and the
    // removal still reports success.
    ASSERT_TRUE(QDir(addon("Gone")).removeRecursively());
    ASSERT_TRUE(overlaysDone());
    pressToggle(QStringLiteral("Gone"));
    EXPECT_EQ(overlayText(), QStringLiteral("操作成功"));
    EXPECT_EQ(readFile(trash() + QStringLiteral("/Gone/Gone.toc")), "kept");
    EXPECT_FALSE(entryNamed(QStringLiteral("Gone"))->installed);

    // Installing it again brings it back from its archive.
    serveArchive(QStringLiteral("Foo.rar"), rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "again"); }));
    pressAndWait(QStringLiteral("Foo"), QStringLiteral("安装成功!"));
    EXPECT_EQ(readFile(addon("Foo/Foo.toc")), "again");
}

// The trash cannot take the folder (a plain file stands where it belongs):
// the removal says so, and the add-on stays installed and marked.
TEST_F(MoguInstallTest, RemovalThatCannotReachTheTrashKeepsTheAddOn)
{
    ASSERT_TRUE(writeFile(addon("Foo/Foo.toc"), "current"));
    ASSERT_TRUE(writeFile(trash(), "a file, not the trash folder"));
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    PluginCell* row = rowOf(QStringLiteral("Foo"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->button()->isChecked());

    pressToggle(QStringLiteral("Foo"));
    EXPECT_EQ(overlayText(), QStringLiteral("操作失败"));
    EXPECT_TRUE(row->button()->isChecked());
    EXPECT_TRUE(entryNamed(QStringLiteral("Foo"))->installed);
    EXPECT_EQ(readFile(addon("Foo/Foo.toc")), "current");
    EXPECT_EQ(readFile(trash()), "a file, not the trash folder");
}

// Installs (and a removal) side by side: each outcome's tip takes over the
// topmost overlay, and no busy overlay is left holding the tab's clicks.
TEST_F(MoguInstallTest, SideBySideOperationsLeaveNoBusyOverlay)
{
    ASSERT_TRUE(writeFile(addon("Cee/Cee.toc"), "c"));
    showList({{QStringLiteral("Aa"), QStringLiteral("1"), QStringLiteral("Aa"), QStringLiteral("a.rar")},
              {QStringLiteral("Bb"), QStringLiteral("1"), QStringLiteral("Bb"), QStringLiteral("b.rar")},
              {QStringLiteral("Cee"), QStringLiteral("1"), QStringLiteral("Cee"), QStringLiteral("c.rar")}});
    for (const char* name : {"Aa", "Bb"}) {
        const QString folder = QString::fromLatin1(name);
        serveArchive(folder.toLower().left(1) + QStringLiteral(".rar"),
                     rar([&](testsupport::RarWriter& w) { w.file(folder + QStringLiteral("/x.toc"), name); }),
                     {.hold = true});
    }
    pressToggle(QStringLiteral("Aa"));
    pressToggle(QStringLiteral("Bb"));
    ASSERT_TRUE(server.waitForHeld(kArchivePrefix + QStringLiteral("a.rar"), 1));
    ASSERT_TRUE(server.waitForHeld(kArchivePrefix + QStringLiteral("b.rar"), 1));
    pressToggle(QStringLiteral("Cee"));  // removal while both download
    EXPECT_FALSE(QFile::exists(addon("Cee")));

    server.release(kArchivePrefix + QStringLiteral("a.rar"));
    ASSERT_TRUE(testsupport::runUntil([&] { return entryNamed(QStringLiteral("Aa"))->installed; }));
    // The first tip hides before the second outcome; only Bb's busy overlay
    // is still up.
    ASSERT_TRUE(testsupport::runUntil([&] {
        int running = 0;
        for (const auto* overlay : platform::ProgressOverlay::allOverlaysForView(tab->view()))
            running += overlay->isFinished() ? 0 : 1;
        return running == 1;
    }));
    server.release(kArchivePrefix + QStringLiteral("b.rar"));
    ASSERT_TRUE(testsupport::runUntil([&] { return entryNamed(QStringLiteral("Bb"))->installed; }));
    EXPECT_TRUE(overlaysDone());
    EXPECT_EQ(readFile(addon("Aa/x.toc")), "Aa");
    EXPECT_EQ(readFile(addon("Bb/x.toc")), "Bb");
    EXPECT_TRUE(rowOf(QStringLiteral("Aa"))->button()->isChecked());
    EXPECT_TRUE(rowOf(QStringLiteral("Bb"))->button()->isChecked());
}

TEST_F(MoguInstallTest, AddOnsFolderIsMadeSureOfAtTheFirstDisplay)
{
    // A plain file where AddOns belongs keeps its bytes under another name.
    useGameFolder(QStringLiteral("FileGame"), false);
    ASSERT_TRUE(writeFile(addons(), "not a folder"));
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    EXPECT_TRUE(QFileInfo(addons()).isDir());
    EXPECT_EQ(readFile(addons() + QStringLiteral("_back")), "not a folder");
    ASSERT_TRUE(tab->localPlugins());
    EXPECT_TRUE(tab->localPlugins()->isEmpty());
}

TEST_F(MoguInstallTest, WithoutGameFolderNothingIsShown)
{
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(AppDelegate::kWowPathKey);
    cacheList(QStringLiteral("7"), {{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    serveInfo("Plug=7");
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("请选择游戏路径！")));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_FALSE(tab->localPlugins());
}

TEST_F(MoguInstallTest, TabGoneDuringTheInstallMovesNothing)
{
    showList({{QStringLiteral("Foo"), QStringLiteral("1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    const QString held = kArchivePrefix + QStringLiteral("Foo.rar");
    serveArchive(QStringLiteral("Foo.rar"), rar([](testsupport::RarWriter& w) { w.file(QStringLiteral("Foo/Foo.toc"), "new"); }),
                 {.hold = true});
    pressToggle(QStringLiteral("Foo"));
    ASSERT_TRUE(server.waitForHeld(held, 1));

    root.reset();  // the main window and its tabs go
    tab = nullptr;
    server.release(held);
    ASSERT_TRUE(testsupport::runUntil([&] { return server.activeCount(held) == 0; }));
    testsupport::runFor(200);
    EXPECT_FALSE(QFile::exists(addon("Foo")));

    // Gone while the archive unpacks: nothing moved, the unpacking folder
    // removed all the same.
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    QSemaphore entered;
    QSemaphore release;
    MoguViewController::setJobGateForTesting([&] {
        entered.release();
        release.tryAcquire(1, 5000);
    });
    server.release(held);
    pressToggle(QStringLiteral("Foo"));
    ASSERT_TRUE(testsupport::runUntil([&] { return entered.available() > 0; }));
    root.reset();
    tab = nullptr;
    release.release();
    ASSERT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
    testsupport::drainEvents();
    ASSERT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
    EXPECT_FALSE(QFile::exists(addon("Foo")));
    EXPECT_TRUE(hiddenEntries(MoguViewController::workPath()).isEmpty());
}

} // namespace
