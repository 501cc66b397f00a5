/*
 * Drives the optional add-on rows of the EUI tab from end to end: a description and an empty file
 * list are served, the tab is shown, and once its scan is over a row's toggle is clicked to
 * install or remove. Results are read from several places that have to agree: the item behind the
 * row, the row's button, the status text, the overlay or alert, and the files in AddOns, the trash
 * and the cache. Installs download and unpack through the event loop, so those tests wait for an
 * outcome text; removals are checked straight after the click.
 */
#include "EuiTabFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include <optional>

#include "platform/ArchiveReader.h"
#include "platform/NotificationCenter.h"
#include "platform/ShownText.h"
#include "sources/common/DescribedRow.h"
#include "support/ArchiveBuilder.h"

using namespace euitest;

namespace {

// Row numbers follow the order of the description: with the default one, row 0 is Grid and row 1
// is Meter. Anything a scan should find has to be installed before loadTab, anything it should
// miss after it.
class EuiAddOnTest : public EuiTabTest {
protected:
    // The tab loaded and compared (rows enabled), with the given optional add-ons.
    void loadTab(const QString& otherAddOns = QString())
    {
        // Null, not empty, means the default: SetUp already serves the description with Grid and
        // Meter. Another one has to be in place before selectTab, which sets off the fetch.
        if (!otherAddOns.isNull())
            server.serve(QString::fromLatin1(kDescriptionPath), description(otherAddOns).toUtf8());
        // With no file to update and no name to delete, the comparison ends in the plain status
        // awaited below and raises no alert, so tests can count alerts from zero.
        serveList(QStringLiteral("/line1/dev/"), {});
        selectTab();
        ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
        ASSERT_TRUE(waitForScan());
    }
    void serveZip(const QString& path, const testsupport::ArchiveBuilder& zip, const testsupport::ServeOptions& options = {})
    {
        // The file name is reused by every call; the bytes are read back and handed to the server
        // at once, so a later call does not disturb what is already served.
        const QString file = dir.filePath(QStringLiteral("served.zip"));
        ASSERT_TRUE(zip.write(file));
        server.serve(path, testsupport::readBytes(file), options);
    }
    std::shared_ptr<EuiXml_AItem> item(int row) const { return tab->objectValueForRow(row); }
    // Looked up afresh on each call, so after a reloadTable it gives the new row's button. The row
    // must have a cell, as the pointer is not checked.
    QAbstractButton* toggle(int row) const { return tab->cellAtRow(row)->button(); }
    // Waits for any of the three final texts, so a test that expects success stops at a failure
    // too and then shows which text came. The text already shown counts as well: where outcomes
    // follow one another, the click must replace the last one before this is called.
    bool waitForOutcome()
    {
        return testsupport::runUntil([&] {
            return tab->tip() == QStringLiteral("安装成功！") || tab->tip() == QStringLiteral("下载失败！") ||
                   tab->tip() == QStringLiteral("文件解压失败！");
        });
    }
};

} // namespace

TEST_F(EuiAddOnTest, RowsFollowTheItemsFlagsAndHeights)
{
    // Present before the scan, so row 1 starts as installed, while Grid is absent and row 0 offers
    // the install.
    install("Meter/Meter.toc", "meter");
    loadTab();
    ASSERT_EQ(tab->numberOfRowsInTableView(), 2);
    EuiOtherPluginCell* grid = tab->cellAtRow(0);
    EXPECT_EQ(grid->name()->text(), QStringLiteral("Grid"));
    EXPECT_EQ(grid->ver()->text(), QStringLiteral("1.2"));
    EXPECT_EQ(grid->descript()->text(), QStringLiteral("团队框架"));
    EXPECT_EQ(grid->button()->text(), EuiOtherPluginCell::kInstallTitle);
    EXPECT_FALSE(grid->button()->isChecked());
    EXPECT_TRUE(tab->cellAtRow(1)->button()->isChecked());
    EXPECT_EQ(tab->cellAtRow(1)->button()->text(), EuiOtherPluginCell::kRemoveTitle);
    EXPECT_FLOAT_EQ(tab->heightOfRow(0), item(0)->heightForCell());
    // The size hint holds whole pixels and the row height is a float, hence the rounding.
    EXPECT_EQ(tab->pluginTable()->item(0)->sizeHint().height(), qRound(item(0)->heightForCell()));
    // Rows are 0 and 1, so 2 is the first index past the end and has to give a null item.
    EXPECT_FALSE(tab->objectValueForRow(2));

    // The marks follow AddOns: removed outside the program, then a scan...
    ASSERT_TRUE(QDir(addon("Meter")).removeRecursively());
    tab->chekFileDiffence(false);
    ASSERT_TRUE(waitForScan());
    EXPECT_FALSE(item(1)->installed);
    EXPECT_FALSE(tab->cellAtRow(1)->button()->isChecked());
    // ... installed elsewhere, then the tab shown again ...
    install("Meter/Meter.toc", "meter");
    // No wait follows: showing the tab has to refresh the marks before selectTab returns, without
    // relying on a new scan.
    selectTab();
    EXPECT_TRUE(item(1)->installed);
    EXPECT_TRUE(tab->cellAtRow(1)->button()->isChecked());
    // ... another game folder.
    useGameFolder(QStringLiteral("Other Game"));
    install("Grid/Grid.toc", "grid");
    // Posted after Grid is put in the new folder, because the marks are read again during the post
    // itself and checked right after it.
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isChecked());
    EXPECT_FALSE(tab->cellAtRow(1)->button()->isChecked());
}

// A row of widgets costs about a millisecond and its labels lay out all
// they hold: a description of thousands of optional add-ons, or of texts of
// a megabyte, shows a bounded table of rows with bounded texts.
TEST_F(EuiAddOnTest, LargeDescriptionsShowABoundedTable)
{
    // Five more than the table shows, so the total and the number of shown rows differ and the
    // closing line has something to count.
    const int all = EuiViewController::kMaxShownRows + 5;
    // 1 << 20 is 1,048,576 characters, three bytes each in UTF-8. Row 0 carries the text three
    // times, as name, version and description, so about 9 MB in all.
    const QString huge(1 << 20, QChar(0x957F));
    QString others = QStringLiteral("<OtherAddOns>");
    // Row 7, for example, becomes name and version "AddOn7", url "/other/7.zip" and folder
    // "AddOn7". The two-argument arg() fills all markers in one pass.
    for (int i = 0; i < all; ++i)
        others += QStringLiteral(R"(<A name="%1" ver="%1" url="/other/%2.zip" dirlist="AddOn%2" desc="%1"/>)")
                      .arg(i == 0 ? huge : QStringLiteral("AddOn%1").arg(i), QString::number(i));
    others += QStringLiteral("</OtherAddOns>");
    loadTab(others);

    EXPECT_EQ(tab->numberOfRowsInTableView(), all);
    QListWidget* table = tab->pluginTable();
    // The extra entry is the closing line of text. The row count above still covers the whole
    // description, so the two numbers must not be used for one another.
    ASSERT_EQ(table->count(), EuiViewController::kMaxShownRows + 1);
    EXPECT_EQ(table->item(table->count() - 1)->text(),
              QStringLiteral("…等共 %1 个可选插件，仅显示前 %2 个").arg(all).arg(EuiViewController::kMaxShownRows));
    // The closing line is a plain list entry without a cell; the last real row is the one before
    // it.
    EXPECT_FALSE(tab->cellAtRow(EuiViewController::kMaxShownRows));
    ASSERT_TRUE(tab->cellAtRow(EuiViewController::kMaxShownRows - 1));
    EXPECT_EQ(tab->cellAtRow(EuiViewController::kMaxShownRows - 1)->name()->text(),
              QStringLiteral("AddOn%1").arg(EuiViewController::kMaxShownRows - 1));

    EuiOtherPluginCell* first = tab->cellAtRow(0);
    EXPECT_EQ(first->name()->text(), huge.left(platform::kMaxShownLineChars) + QChar(0x2026));
    EXPECT_EQ(first->ver()->text(), first->name()->text());
    EXPECT_EQ(first->descript()->text(), tabs::shownDescript(huge));
    // The line above compares with the same function the tab may use, so the length is checked on
    // its own: the limit plus one character for the ellipsis.
    EXPECT_EQ(first->descript()->text().size(), tabs::kMaxShownDescriptChars + 1);
    // The height comes from the shortened text; measured from the full one, the row would be as
    // tall as a megabyte of text needs.
    EXPECT_FLOAT_EQ(tab->heightOfRow(0), tabs::describedRowHeight(first->descript()->text()));
}

TEST_F(EuiAddOnTest, InstallUnpacksTheArchiveIntoAddOns)
{
    loadTab();
    // Put there after the scan: the row still offers the install.
    install("Grid/old.lua", "kept");
    install("Grid/Grid.toc", "old toc");
    serveZip(QStringLiteral("/line1/other/Grid.zip"),
             testsupport::ArchiveBuilder().folder("Grid/").file("Grid/Grid.toc", "new toc"));
    // Both lists grow together in tipShown, so they are cleared together: bar[i] is the bar's
    // value when tips[i] appeared.
    tips.clear();
    bar.clear();
    toggle(0)->click();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(tab->tip(), QStringLiteral("安装成功！"));
    EXPECT_TRUE(item(0)->installed);
    EXPECT_TRUE(toggle(0)->isChecked());
    EXPECT_EQ(overlayText(), QStringLiteral("安装成功"));

    // Files of the archive replace those installed; others stay.
    EXPECT_EQ(installed("Grid/Grid.toc"), QByteArray("new toc"));
    EXPECT_EQ(installed("Grid/old.lua"), QByteArray("kept"));
    // The archive stays in the cache.
    EXPECT_TRUE(QFileInfo::exists(euiCache() + QStringLiteral("/other/Grid.zip")));

    const QStringList expected = {"正在下载 other/Grid.zip", "下载成功!", "正在解压...", "正在解压文件 Grid/",
                                  "正在解压文件 Grid/Grid.toc", "安装成功！"};
    EXPECT_EQ(tips, expected);
    ASSERT_EQ(bar.size(), expected.size());
    // The archive has two entries and the folder entry counts as one: 1 of 2 gives 50, 2 of 2
    // gives 100, and the outcome text finds the bar back at 0.
    EXPECT_DOUBLE_EQ(bar[3], 50.0);
    EXPECT_DOUBLE_EQ(bar[4], 100.0);
    EXPECT_DOUBLE_EQ(bar[5], 0.0);
}

TEST_F(EuiAddOnTest, TheUnpackRunsOffTheMainThreadWithItsReportsInOrder)
{
    loadTab();
    testsupport::ArchiveBuilder zip;
    // Contents differ from one file to the next within the alphabet, so a mixed-up write shows:
    // f39 holds 4000 times the letter 13 places after 'a', which is 'n'.
    for (int i = 0; i < 40; ++i)
        zip.file(QStringLiteral("Meter/f%1.lua").arg(i), QByteArray(4000, char('a' + i % 26)));
    // The test calls uncompress without a download, so the archive is put where the download would
    // have kept it: the item's url below the EUI cache.
    const QString archive = euiCache() + QStringLiteral("/other/Meter.zip");
    QDir().mkpath(QFileInfo(archive).absolutePath());
    ASSERT_TRUE(zip.write(archive));
    // No click takes place here, so the busy mark is set by hand, and the row rebuilt from the
    // item has to come out disabled. The end of the unpack must enable it again.
    item(1)->busy = true;
    tab->reloadTable();

    tips.clear();
    bar.clear();
    tab->uncompress(item(1));
    // Back at once: nothing is reported before the event loop turns.
    EXPECT_EQ(tips, QStringList{"正在解压..."});
    EXPECT_FALSE(item(1)->installed);
    EXPECT_FALSE(toggle(1)->isEnabled());

    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(tab->tip(), QStringLiteral("安装成功！"));
    // One text for the start, 40 for the files and one for the outcome make 42. File i therefore
    // stands at index i + 1, and bar[40] belongs to the last file.
    ASSERT_EQ(tips.size(), 42) << tips.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(tips[i + 1], QStringLiteral("正在解压文件 Meter/f%1.lua").arg(i));
    EXPECT_DOUBLE_EQ(bar[40], 100.0);
    EXPECT_TRUE(item(1)->installed);
    EXPECT_TRUE(toggle(1)->isEnabled());
    EXPECT_TRUE(toggle(1)->isChecked());
    EXPECT_EQ(installed("Meter/f39.lua"), QByteArray(4000, char('a' + 39 % 26)));
}

TEST_F(EuiAddOnTest, AnEntryNotWrittenFailsTheInstallAndTheRowFollowsTheFiles)
{
    loadTab();
    struct Case {
        const char* what;
        testsupport::ArchiveBuilder zip;
        QByteArray damage;       // bytes of a stored entry to damage
        qint64 entryCap = 0;     // a lowered per-entry cap
        bool unwritable = false; // AddOns cannot be written
        // Whether something of Meter gets written (nothing: the reader's
        // choice, as for a cap, which may stop before the first entry).
        std::optional<bool> written;
    };
    // Every case must end as a failed unpack, whatever was written before it went wrong. The first
    // archive is stored uncompressed so that its text can be found and damaged in the file; its
    // intact first entry is still written. In the third, 5000 bytes exceed the cap of 1000 while
    // "small" fits.
    Case cases[] = {
        {"a damaged entry",
         testsupport::ArchiveBuilder().stored().file("Meter/a.lua", "first").file("Meter/b.lua", "SECOND-DATA"),
         "SECOND-DATA", 0, false, true},
        {"only an entry that climbs out", testsupport::ArchiveBuilder().file("../escape.lua", "out"), {}, 0, false,
         false},
        {"an entry over the size cap",
         testsupport::ArchiveBuilder().file("Meter/small.lua", "small").file("Meter/big.lua", QByteArray(5000, 'b')),
         {}, 1000, false, std::nullopt},
        {"AddOns not writable", testsupport::ArchiveBuilder().file("Meter/a.lua", "a"), {}, 0, true, false},
        {"no entry at all", testsupport::ArchiveBuilder(), {}, 0, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("case.zip"));
        ASSERT_TRUE(c.zip.write(file));
        if (!c.damage.isEmpty()) {
            ASSERT_TRUE(testsupport::flipByteOf(file, c.damage));
        }
        server.serve(QStringLiteral("/line1/other/Meter.zip"), testsupport::readBytes(file));
        // Held in an optional so that the folder is locked just for the cases that ask for it and
        // can be unlocked before the results are read and cleaned up.
        std::optional<UnwritableFolder> locked;
        if (c.unwritable)
            locked.emplace(addons());
        platform::ArchiveReader::setMaxEntrySize(c.entryCap);

        toggle(1)->click();
        // The result is kept and asserted after the cap and the lock are undone: a failed ASSERT
        // leaves the test at once, and the static cap would then stay lowered for the tests that
        // follow.
        const bool ended = waitForOutcome();
        platform::ArchiveReader::setMaxEntrySize(0);
        locked.reset();
        ASSERT_TRUE(ended);
        EXPECT_EQ(tab->tip(), QStringLiteral("文件解压失败！"));
        EXPECT_EQ(overlayText(), QStringLiteral("解压失败"));
        if (c.written) {
            EXPECT_EQ(exists("Meter"), *c.written);
        }
        // The mark follows the disk, not the outcome. After the damaged entry a.lua is there, so
        // the row reads as installed although the install failed.
        EXPECT_EQ(item(1)->installed, exists("Meter"));
        EXPECT_EQ(toggle(1)->isChecked(), exists("Meter"));
        EXPECT_TRUE(toggle(1)->isEnabled());
        // This is where "../escape.lua" would land, one level above AddOns.
        EXPECT_FALSE(QFileInfo::exists(game + QStringLiteral("/Interface/escape.lua")));

        // Clean for the next case.
        QDir(addon("Meter")).removeRecursively();
        // The folder was removed behind the tab's back. Without this the row could still read as
        // installed, and the next click would remove instead of install.
        item(1)->installed = false;
        tab->reloadTable();
    }
    EXPECT_EQ(installed("Meter/a.lua"), QByteArray("<missing>"));
}

TEST_F(EuiAddOnTest, FailedDownloadOrUnreadableArchiveTurnsTheToggleBackOff)
{
    loadTab();
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString tip;
        QString overlay;
    };
    // The stage that fails decides the text. A 404 ends the download; a page sent with status 200
    // downloads well and fails when it is opened as an archive.
    const Case cases[] = {
        {"error status", 404, "<html>not found</html>", "下载失败！", "下载失败"},
        {"error page as archive", 200, "<html><body>maintenance</body></html>", "文件解压失败！", "解压失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(QStringLiteral("/line1/other/Grid.zip"), c.body, {.status = c.status});
        tips.clear();
        // The click itself turns the toggle on, so the checks below show that the failure turned
        // it off again.
        toggle(0)->click();
        ASSERT_TRUE(waitForOutcome());
        EXPECT_EQ(tab->tip(), c.tip);
        EXPECT_FALSE(toggle(0)->isChecked());
        EXPECT_EQ(toggle(0)->text(), EuiOtherPluginCell::kInstallTitle);
        EXPECT_FALSE(item(0)->installed);
        EXPECT_EQ(overlayText(), c.overlay);
        EXPECT_FALSE(exists("Grid"));
    }

}

TEST_F(EuiAddOnTest, AnArchivePathLeavingTheCacheIsAFailedDownload)
{
    loadTab(QStringLiteral(R"(
  <OtherAddOns><A name="Bad" url="../../bad.zip" dirlist="Bad"/><A name="Other" url="o.zip"/></OtherAddOns>)"));
    // From "/line1/" the url climbs to the server's root. Something is served there so that a
    // request would succeed and be counted; the count of 0 below shows the path was refused before
    // any transfer.
    server.serve(QStringLiteral("/bad.zip"), "x");
    toggle(0)->click();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(tab->tip(), QStringLiteral("下载失败！"));
    EXPECT_FALSE(toggle(0)->isChecked());
    EXPECT_EQ(server.requestCount(QStringLiteral("/bad.zip")), 0);
}

// A url written from the server's root still installs: the address is the
// plain concatenation, the cached copy goes below the EUI cache.
TEST_F(EuiAddOnTest, AUrlWithALeadingSlashIsKeptBelowTheCache)
{
    loadTab(QStringLiteral(R"(
  <OtherAddOns><A name="Grid" url="/other/Grid.zip" dirlist="Grid"/></OtherAddOns>)"));
    // "/line1/" followed by "/other/Grid.zip" gives the double slash, and the server has to be
    // asked for just that path.
    serveZip(QStringLiteral("/line1//other/Grid.zip"),
             testsupport::ArchiveBuilder().folder("Grid/").file("Grid/Grid.toc", "toc"));
    toggle(0)->click();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(tab->tip(), QStringLiteral("安装成功！"));
    EXPECT_EQ(installed("Grid/Grid.toc"), QByteArray("toc"));
    EXPECT_TRUE(QFileInfo::exists(euiCache() + QStringLiteral("/other/Grid.zip")));
}

TEST_F(EuiAddOnTest, RemovalMovesTheListedFoldersToTheTrash)
{
    // Grid_Options is listed for this add-on but never installed. It is passed over without making
    // the removal fail, yet the alert still names it.
    install("Grid/Grid.toc", "grid");
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/Grid/older.lua"), "older"));
    loadTab();
    ASSERT_TRUE(toggle(0)->isChecked());
    toggle(0)->click();

    EXPECT_FALSE(exists("Grid"));
    EXPECT_EQ(readFile(trash() + QStringLiteral("/Grid/Grid.toc")), QByteArray("grid"));
    // The folder in the trash is replaced as a whole, not merged, so the older copy's file is
    // gone.
    EXPECT_FALSE(inTrash("Grid/older.lua"));
    EXPECT_FALSE(inTrash("Grid_Options"));
    EXPECT_FALSE(item(0)->installed);
    EXPECT_FALSE(toggle(0)->isChecked());
    EXPECT_EQ(overlayText(), QStringLiteral("操作成功"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_FALSE(presenter.alerts[0].modal);
    EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("操作成功"));
    EXPECT_EQ(presenter.alerts[0].alert.informativeText,
              QStringLiteral("以下插件:\nGrid\nGrid_Options\n已移动到:\n") + trash());
}

TEST_F(EuiAddOnTest, RemovalOfManyFoldersNamesTheFirstAndCountsThem)
{
    // Part0 to Part24 all go into one dirlist, separated by "|".
    QStringList folders;
    for (int i = 0; i < 25; ++i) {
        folders.append(QStringLiteral("Part%1").arg(i));
        install(folders.last() + QStringLiteral("/Part.toc"), "part");
    }
    loadTab(QStringLiteral(R"(
  <OtherAddOns><A name="Part0" url="/other/Parts.zip" dirlist="%1"/></OtherAddOns>)")
                .arg(folders.join(QLatin1Char('|'))));
    ASSERT_TRUE(toggle(0)->isChecked());
    toggle(0)->click();

    // The last folder is moved although the alert does not name it: the limit of 20 names applies
    // to the text, not to the removal.
    EXPECT_FALSE(exists("Part24"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.informativeText,
              QStringLiteral("以下插件:\n%1\n…等共 25 个\n已移动到:\n").arg(folders.mid(0, 20).join(QLatin1Char('\n')))
                  + trash());
}

TEST_F(EuiAddOnTest, RemovalPassesOverEmptyNamesAndRefusesUnsafeOnes)
{
    // Empty names and names of folders that are not there are passed over;
    // a name that would lead out of AddOns moves nothing, and the removal
    // does not read as done.
    install("x/keep.lua", "keep");
    // Split at "|", the first list holds "..", an empty name, "%1 %s", "x/..", "./" and another
    // empty name. The "%1" survives because description() fills its markers in a single pass.
    loadTab(QStringLiteral(R"(
  <OtherAddOns><A name="Odd" dirlist="..||%1 %s|x/..|./|"/><A name="Empty" dirlist=""/></OtherAddOns>)"));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        // Neither list names an installed folder, so the toggle is enabled and turned on by hand;
        // the click then turns it off, which asks for the removal.
        toggle(row)->setEnabled(true);
        toggle(row)->setChecked(true);
        toggle(row)->click();
        EXPECT_FALSE(item(row)->installed);
    }
    EXPECT_TRUE(QFileInfo(addons()).isDir());
    // Since x exists, "x/.." leads to AddOns itself, and moving it would take every add-on along.
    EXPECT_EQ(installed("x/keep.lua"), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(trash()));
    ASSERT_EQ(presenter.alerts.size(), 2);
    EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("操作失败"));
    // A failure names just the folders that were refused: the empty names and the absent "%1 %s"
    // do not appear.
    EXPECT_EQ(presenter.alerts[0].alert.informativeText, QStringLiteral("以下插件:\n..\nx/..\n./\n未能移动到:\n") + trash());
    EXPECT_EQ(presenter.alerts[1].alert.messageText, QStringLiteral("操作成功"));
    // With no folder to move nothing can fail, so an empty list counts as done and leaves a blank
    // line where the names would be.
    EXPECT_EQ(presenter.alerts[1].alert.informativeText, QStringLiteral("以下插件:\n\n已移动到:\n") + trash());
}

TEST_F(EuiAddOnTest, RemovalReadsFolderNamesInTheirStandardForm)
{
    // However the list writes a folder, the folder is what is moved.
    const QStringList forms = {"%1/", "./%1", "./%1/", "%1//", "%1/.", ".//%1/./", "%1_Options//libs/"};
    QString others;
    // Each form gets an add-on of its own, G0 to G6, with both folders on disk, so one removal
    // cannot hide the result of another. For i = 2 the list holds "./G2/".
    for (int i = 0; i < forms.size(); ++i) {
        const QString name = QStringLiteral("G%1").arg(i);
        install(name + QStringLiteral("/G.toc"), "g");
        install(name + QStringLiteral("_Options/libs/o.lua"), "o");
        others += QStringLiteral(R"(<A name="%1" url="g.zip" dirlist="%2"/>)").arg(name, forms[i].arg(name));
    }
    loadTab(QStringLiteral("<OtherAddOns>%1</OtherAddOns>").arg(others));
    for (int i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(forms[i].toStdString());
        const QString name = QStringLiteral("G%1").arg(i);
        // The last form names a folder inside another one: G6_Options/libs moves and keeps its
        // relative path in the trash.
        const QString moved = forms[i].startsWith("%1_Options") ? name + "_Options/libs/o.lua" : name + "/G.toc";
        presenter.alerts.clear();
        ASSERT_TRUE(toggle(i)->isChecked());
        toggle(i)->click();
        EXPECT_FALSE(exists(moved));
        EXPECT_TRUE(inTrash(moved));
        // True for the last form alone: just libs was moved, and G6 and G6_Options are still in
        // AddOns.
        EXPECT_EQ(item(i)->installed, moved.endsWith("o.lua"));
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("操作成功"));
    }
}

TEST_F(EuiAddOnTest, ARowLetGoDuringTheDownloadOnlyTheItemFollows)
{
    loadTab();
    serveZip(QStringLiteral("/line1/other/Grid.zip"), testsupport::ArchiveBuilder().file("Grid/Grid.toc", "toc"),
             {.hold = true});
    toggle(0)->click();
    // The request has to be under way before the row goes; otherwise the download might not have
    // started when the table is rebuilt.
    ASSERT_TRUE(server.waitForHeld(QStringLiteral("/line1/other/Grid.zip"), 1));
    // The toggle waits for the outcome, also in a row made meanwhile.
    EXPECT_FALSE(toggle(0)->isEnabled());
    tab->reloadTable();  // the row that asked is gone
    EXPECT_FALSE(toggle(0)->isEnabled());
    EXPECT_TRUE(toggle(1)->isEnabled());
    // Pending events run before the answer is let through, so that anything still due for the old
    // row happens first and the outcome meets the new row.
    testsupport::drainEvents();
    server.release(QStringLiteral("/line1/other/Grid.zip"));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(tab->tip(), QStringLiteral("安装成功！"));
    EXPECT_TRUE(item(0)->installed);
    EXPECT_EQ(installed("Grid/Grid.toc"), QByteArray("toc"));
    EXPECT_TRUE(toggle(0)->isEnabled());
    EXPECT_TRUE(toggle(0)->isChecked());
    // Rebuilding the row must not start a second download.
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/other/Grid.zip")), 1);
}

TEST_F(EuiAddOnTest, AFailedRemovalSaysSoAndKeepsTheAddOnInstalled)
{
    install("Grid/Grid.toc", "grid");
    install("Grid_Options/o.lua", "options");
    // A file where the trash folder should be: nothing can move into it.
    ASSERT_TRUE(writeFile(trash(), "in the way"));
    loadTab();
    ASSERT_TRUE(toggle(0)->isChecked());
    toggle(0)->click();

    EXPECT_EQ(installed("Grid/Grid.toc"), QByteArray("grid"));
    EXPECT_TRUE(item(0)->installed);
    // The click had turned the toggle off; a failed removal has to turn it on again, in step with
    // the item and the files still there.
    EXPECT_TRUE(toggle(0)->isChecked());
    EXPECT_EQ(overlayText(), QStringLiteral("操作失败"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("操作失败"));
    // Both folders were present and neither could move, so both are named, in the order of the
    // list.
    EXPECT_EQ(presenter.alerts[0].alert.informativeText,
              QStringLiteral("以下插件:\nGrid\nGrid_Options\n未能移动到:\n") + trash());
}
