/*
 * Drives the WowBox tab against a sample server through its whole course: fetch the manifest, the
 * catalogue and the CRC-32 list in that order, compare the installed add-ons with the list, then
 * download and unpack what differs. Server replies, installed files and the ignore list are set up
 * first, since selecting the tab starts the fetches. The two sample functions supply the shared
 * data, and the file counts in the expected status texts follow from them. The prepared run, seen
 * through updater(), links comparison and update: it exists after a comparison and is gone once
 * the run ends or the ignore list or game folder changes.
 */
#include "WowBoxTabFixture.h"

#include <QCheckBox>
#include <QListView>
#include <QTest>

#include "platform/NotificationCenter.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/SelectAllBox.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "sources/wowbox/WowBoxPluginCategoryCell.h"
#include "support/HeldReads.h"
#include "support/PrivateHome.h"

using namespace wowboxtest;
using wowboxsample::Category;
using wowboxsample::File;
using wowboxsample::Folder;

// Runs in parallel and other programs' tests never share the WowBox cache.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

namespace {

// Order matters: rows and ignore list are expected in the sequence Alpha, Beta, Ign, Gamma. Gamma
// has no entry in the CRC-32 list, so ignoring it does not add to the ignored count in the status
// text.
QList<Category> mainCatalogue()
{
    return {{"界面", {{"甲插件", "Ann", "|cFFFF0000红色|r说明", "Alpha"}, {"乙插件", std::nullopt, "乙的说明", "Beta"}}},
            {"战斗", {{"忽略", "Ivy", "", "Ign"}, {"丙插件", "Cy", "|cFF00FF00绿|n第二行", "Gamma"}}}};
}

// Alpha: one file up to date, one changed, one missing below a folder (given
// with a backslash), one missing without a checksum, one missing whose name
// holds a percent escape; Beta: missing; Ign: on the ignore list; Evil: a
// path that climbs out of AddOns.
QList<Folder> mainCrcList()
{
    // Tests reach into this list by index, so [0].files[1] must stay changed.lua and [1].files[0]
    // Beta.toc. New entries also shift the expected totals: with nothing installed or ignored the
    // total is 7, four from Alpha (zero.lua is not counted), one from Beta, two from Ign and none
    // from Evil. Beta.toc comes to 70,015 bytes, more than a 64 KiB buffer holds.
    return {{"Alpha",
             {{"same.lua", "same"},
              {"changed.lua", "print('new')\n"},
              {"libs\\Lib.lua", "lib = 2\n"},
              {"zero.lua", "zero", 0, false},
              {"a%20b.lua", "escaped"}}},
            {"Beta", {{"Beta.toc", QByteArray("## Title: Beta\n") + QByteArray(70000, 'b')}}},
            {"Ign", {{"Ign.toc", "ign"}, {"Ign.lua", "ign lua"}}},
            {"Evil", {{"..\\..\\..\\evil.lua", "evil"}}}};
}

// The setup is a call of its own rather than SetUp(), so a test can serve other data or hold a
// reply before the tab is first shown.
class WowBoxReadyTest : public WowBoxTabTest {
protected:
    // The main sample served, Alpha partly installed, Ign ignored; the tab
    // shown until its comparison is done.
    void showCompared()
    {
        ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
        install("Alpha/same.lua", "same");
        install("Alpha/changed.lua", "print('old')\n");
        delegate->addIgnorePlugin(QStringLiteral("Ign"));
        // Replies, files and ignore list must be in place by now: this starts the fetches, and the
        // comparison follows without a press.
        selectTab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    }
};

} // namespace

TEST_F(WowBoxReadyTest, FetchesTheDocumentsComparesByCrcAndUpdatesEndToEnd)
{
    // The manifest is held so the chain is seen running.
    ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
    // Replaces the manifest reply that serve() has just set up, so it has to come after that call.
    server.serve(wowboxsample::kManifestPath, wowboxsample::manifestJson(server), {.hold = true});
    install("Alpha/same.lua", "same");
    install("Alpha/changed.lua", "print('old')\n");
    delegate->addIgnorePlugin(QStringLiteral("Ign"));
    selectTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(server.waitForHeld(wowboxsample::kManifestPath, 1));
    EXPECT_EQ(tab->tip(), WowBoxViewController::kManifestRequestText);
    // The button stays off while the chain runs, so no update can begin before there is a
    // comparison.
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_TRUE(tab->isRequesting());
    showAgain();  // one chain only
    server.release(wowboxsample::kManifestPath);

    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 4 个文件需要更新！(1个插件被忽略更新)"));
    EXPECT_TRUE(tips.contains(WowBoxViewController::kCatalogueRequestText));
    EXPECT_TRUE(tips.contains(WowBoxViewController::kCrcListRequestText));
    EXPECT_TRUE(tips.contains(QString()));
    EXPECT_TRUE(sawTipStartingWith(QStringLiteral("正在扫描本地插件:")));
    EXPECT_TRUE(tips.contains(QStringLiteral("扫描本地插件完成！")));
    EXPECT_FALSE(tab->isRequesting());
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    // One request each shows that the extra showing during the held manifest started no second
    // chain.
    EXPECT_EQ(requests(wowboxsample::kManifestPath), 1);
    EXPECT_EQ(requests(wowboxsample::kCataloguePath), 1);
    EXPECT_EQ(requests(wowboxsample::kCrcListPath), 1);
    // Comparing alone must not download; the file is fetched after the press.
    EXPECT_EQ(server.requestCount(wowboxsample::downloadPath("Alpha", "changed.lua")), 0);
    ASSERT_TRUE(delegate->localPluginFileAttributes());
    EXPECT_TRUE(delegate->localPluginFileAttributes()->contains(QStringLiteral("Alpha/same.lua")));

    // tips gathers the texts shown, so clearing it makes the later checks speak for this press
    // alone.
    tips.clear();
    pressToggle();
    EXPECT_TRUE(tab->btnUpdate()->isChecked());
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在下载文件 Alpha/changed.lua")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在解压文件 Beta/Beta.toc")));
    const auto* overlay = platform::ProgressOverlay::overlayForView(tab->view());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->labelText(), QStringLiteral("更新完成"));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    // A finished run is discarded, which is why the next press has to scan anew.
    EXPECT_EQ(tab->updater(), nullptr);

    const QList<Folder> crc = mainCrcList();
    EXPECT_EQ(installed("Alpha/changed.lua"), crc[0].files[1].content);
    EXPECT_EQ(installed("Alpha/libs/Lib.lua"), crc[0].files[2].content);
    EXPECT_EQ(installed("Alpha/a%20b.lua"), crc[0].files[4].content);
    EXPECT_EQ(installed("Beta/Beta.toc"), crc[1].files[0].content);
    EXPECT_EQ(installed("Alpha/same.lua"), QByteArray("same"));
    EXPECT_EQ(installed("Alpha/zero.lua"), QByteArray("<missing>"));
    EXPECT_FALSE(QFile::exists(addon("Ign")));
    // Evil's entry goes up three levels. Counted from its own folder inside AddOns that ends in
    // the game folder, counted from AddOns one level higher, so both places are checked.
    EXPECT_FALSE(QFile::exists(dir.filePath("evil.lua")));
    EXPECT_FALSE(QFile::exists(game + "/evil.lua"));
    // The escape must reach both the request and the disk as written; decoding it would turn the
    // name into "a b.lua".
    EXPECT_EQ(server.requestCount(wowboxsample::downloadPath("Alpha", "a%20b.lua")), 1);

    // The next press scans again and finds nothing left to do.
    tips.clear();
    pressToggle();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("未检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("未检测到需要更新的文件！(1个插件被忽略更新)"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());

    // With that empty run prepared, a press scans again and, finding a
    // file, updates at once.
    QFile::remove(addon("Alpha/libs/Lib.lua"));
    tips.clear();
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_TRUE(tips.contains(QStringLiteral("检测到 1 个文件需要更新！(1个插件被忽略更新)")));
    EXPECT_EQ(installed("Alpha/libs/Lib.lua"), crc[0].files[2].content);

    // The documents are read once: showing the tab again starts neither a
    // fetch nor a scan.
    tips.clear();
    showAgain();
    // Gives a stray fetch or scan time to show itself; the three requests are still those of the
    // first showing.
    testsupport::runFor(50);
    EXPECT_EQ(documentRequests(), 3);
    EXPECT_FALSE(sawTipStartingWith(QStringLiteral("正在扫描本地插件")));
}

// Each of the three documents (up to tens of megabytes) is parsed and
// modelled by a background job; the chain stays under way meanwhile, its
// step's text on screen, and a showing starts no second chain.
TEST_F(WowBoxTabTest, DocumentsAreReadOffTheMainThread)
{
    // Holds each document's read until releaseOne(), so the state between two steps can be
    // inspected. It must exist before the tab is selected, or the first read could slip past.
    testsupport::HeldReads reads;
    ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
    selectTab();
    const QString steps[] = {WowBoxViewController::kManifestRequestText, WowBoxViewController::kCatalogueRequestText,
                             WowBoxViewController::kCrcListRequestText};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // A held read means that its document has arrived and the next one has not been asked for,
        // so reads and requests both stand at step + 1.
        ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == step + 1; }));
        testsupport::runFor(30);
        EXPECT_EQ(tab->tip(), steps[step]);
        EXPECT_TRUE(tab->isRequesting());
        // What a read yields appears only after its release: the updater from step 1 on, the list
        // at step 2, and the CRC-32 data after the loop, so it is absent in all three rounds.
        EXPECT_EQ(bool(tab->addonsUpdater()), step > 0);
        EXPECT_EQ(bool(tab->list()), step > 1);
        EXPECT_FALSE(tab->crc());
        showAgain();
        testsupport::runFor(30);
        EXPECT_EQ(documentRequests(), step + 1);
        // Must come last in the round: it lets the chain move on to the next document, and the
        // checks above would then no longer hold.
        reads.releaseOne();
    }
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    // Nothing is installed or ignored here, so same.lua and Ign's two files join the four of the
    // partly installed sample.
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 7 个文件需要更新！"));
    EXPECT_EQ(tab->categoryRows()->rowCount(), 3);
    EXPECT_FALSE(tab->isRequesting());
    EXPECT_EQ(reads.onMain, 0);
    EXPECT_EQ(reads.offMain, 3);
}

TEST_F(WowBoxReadyTest, CategoriesAndAddOnRowsShowTheCatalogue)
{
    showCompared();
    PluginCategoryListModel* categories = tab->categoryRows();
    // The catalogue's two categories plus one in front that holds all add-ons, whose count of 4 is
    // 2 + 2.
    ASSERT_EQ(categories->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row) {
        names.append(categories->data(categories->index(row)).toString());
        EXPECT_FALSE(categories->data(categories->index(row), Qt::DecorationRole).value<QImage>().isNull()) << row;
    }
    EXPECT_EQ(names, (QStringList{"全部插件(4)", "界面(2)", "战斗(2)"}));
    EXPECT_EQ(tab->pluginCategory()->sizeHintForRow(0), WowBoxViewController::kCategoryRowHeight);

    // The all-add-ons category is shown first, in catalogue order.
    tabs::PluginItemListModel* rows = tab->pluginRows();
    ASSERT_EQ(rows->rowCount(), 4);
    EXPECT_EQ(rows->data(rows->index(0)).toString(), QStringLiteral("甲插件"));
    EXPECT_EQ(rows->data(rows->index(3)).toString(), QStringLiteral("丙插件"));
    const auto beta = rows->contentAt(1);
    ASSERT_TRUE(beta);
    // An author missing from the catalogue comes through as empty text. The ignore key is the
    // folder name, not the title shown in the row.
    EXPECT_EQ(beta->author, QString());
    EXPECT_EQ(beta->ignoreKey, QStringLiteral("Beta"));
    const auto alpha = rows->contentAt(0);
    ASSERT_TRUE(alpha);
    // The source text is |cFFFF0000红色|r说明. The |c code becomes a format, alpha FF, red FF, green
    // 00, blue 00, and the |r code is expected as a line break in the plain text.
    EXPECT_EQ(alpha->descript, QStringLiteral("红色\n说明"));
    ASSERT_FALSE(alpha->descriptFormats.isEmpty());
    EXPECT_EQ(alpha->descriptFormats.first().format.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(rows->checkStateAt(2), Qt::Unchecked);  // Ign
    EXPECT_EQ(rows->checkStateAt(0), Qt::Checked);
    // One ignored add-on is enough to keep the select-all box off.
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Unchecked);

    // QM_WOWBOX_GRAB=<file.png>: a picture of the window.
    if (qEnvironmentVariableIsSet("QM_WOWBOX_GRAB"))
        tab->view()->window()->grab().save(qEnvironmentVariable("QM_WOWBOX_GRAB"));

    // A click on a category shows its add-ons.
    QListView* categoryTable = tab->pluginCategory();
    // Row 2 is 战斗, which holds Ign and Gamma. The same row model is refilled, so rows can still be
    // used below.
    QTest::mouseClick(categoryTable->viewport(), Qt::LeftButton, {},
                      categoryTable->visualRect(categories->index(2)).center());
    EXPECT_EQ(tab->currentCategory()->name, QStringLiteral("战斗"));
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(1)).toString(), QStringLiteral("丙插件"));

    // Ticking Ign's box takes it off the list: nothing of the catalogue is
    // ignored, so the select-all box goes on and the prepared run is gone.
    ASSERT_TRUE(tab->updater());
    QListView* table = tab->pluginTable();
    // The click has to land inside the cell's check box rectangle; row 0 of this category is Ign.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      WowBoxPluginItemCell::checkBoxRect(table->visualRect(rows->index(0))).center());
    EXPECT_TRUE(delegate->ignorePlugins().isEmpty());
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Checked);
    EXPECT_EQ(tab->updater(), nullptr);

    // The list is shared: a name put on it elsewhere (the BigFoot table)
    // shows as unticked here too.
    delegate->addIgnorePlugin(QStringLiteral("Gamma"));
    EXPECT_EQ(rows->checkStateAt(1), Qt::Unchecked);
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Unchecked);
}

TEST_F(WowBoxReadyTest, SelectAllBoxPutsEveryCatalogueFolderOnTheIgnoreList)
{
    showCompared();
    QTest::mouseClick(tab->selectAll()->box(), Qt::LeftButton);  // was off (Ign): now on
    EXPECT_TRUE(delegate->ignorePlugins().isEmpty());
    QTest::mouseClick(tab->selectAll()->box(), Qt::LeftButton);  // off
    // The folders are added in catalogue order. Gamma is among them without CRC-32 entries, while
    // Evil has entries but no place in the catalogue and stays off the list.
    EXPECT_EQ(delegate->ignorePlugins(), (QStringList{"Alpha", "Beta", "Ign", "Gamma"}));
    // The earlier comparison no longer fits the ignore list, so its run is dropped and the press
    // below scans first.
    EXPECT_EQ(tab->updater(), nullptr);
    for (int row = 0; row < tab->pluginRows()->rowCount(); ++row)
        EXPECT_EQ(tab->pluginRows()->checkStateAt(row), Qt::Unchecked) << row;

    // Every CRC-32 entry of a catalogue folder counts as ignored; Evil is in
    // no catalogue, and its one path is refused.
    pressToggle();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("未检测到")));
    // Four folders are ignored but the count is 3, because Alpha, Beta and Ign have CRC-32 entries
    // and Gamma has none.
    EXPECT_EQ(tab->tip(), QStringLiteral("未检测到需要更新的文件！(3个插件被忽略更新)"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(installed("Beta/Beta.toc"), QByteArray("<missing>"));
}

TEST_F(WowBoxReadyTest, FailedFilesFailTheRunAndAreListed)
{
    // A local copy, so the two faults stay within this test; they have to be set before serve()
    // receives the list.
    QList<Folder> crc = mainCrcList();
    crc[0].files[1].served = false;                         // Alpha/changed.lua: 404
    crc[1].files[0].entryName = QStringLiteral("Other.toc");  // Beta/Beta.toc: wrong entry
    ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), crc));
    install("Alpha/changed.lua", "print('old')\n");
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    // same.lua is not installed and Ign is not ignored, so both add to the total: four files from
    // Alpha, one from Beta, two from Ign.
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 7 个文件需要更新！"));
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新失败！")));
    ASSERT_EQ(presenter.alerts.size(), 1);
    const platform::AlertSpec& alert = presenter.alerts.first().alert;
    EXPECT_EQ(alert.messageText, QStringLiteral("提示"));
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("更新中遇到以下错误:\n")));
    // The faults strike at different stages: the 404 during the download, the wrong entry name
    // during unpacking, after a download that worked.
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Alpha/changed.lua 文件下载失败!")));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Beta/Beta.toc 文件解压失败！")));
    // A failed download leaves the old file as it was, and one failure does not stop the others:
    // Ign.lua is still installed.
    EXPECT_EQ(installed("Alpha/changed.lua"), QByteArray("print('old')\n"));
    EXPECT_EQ(installed("Beta/Beta.toc"), QByteArray("<missing>"));
    EXPECT_EQ(installed("Ign/Ign.lua"), QByteArray("ign lua"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(tab->updater(), nullptr);
}

TEST_F(WowBoxReadyTest, ToggleOffCancelsTheRun)
{
    showCompared();
    const QList<Folder> crc = mainCrcList();
    // With this reply held the run cannot finish, so the second press is sure to meet a run in
    // progress.
    ASSERT_TRUE(wowboxsample::serveDownload(server, "Beta", crc[1].files[0], true));
    pressToggle();
    ASSERT_TRUE(server.waitForHeld(wowboxsample::downloadPath("Beta", "Beta.toc"), 1));
    ASSERT_TRUE(tab->isRunStarted());

    pressToggle();
    // There is no wait before these checks: the cancel takes full effect within the press itself.
    EXPECT_EQ(tab->tip(), QStringLiteral("更新失败！"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().alert.informativeText, QStringLiteral("更新操作被取消"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(tab->updater(), nullptr);
    // The late reply must come to nothing, with no second alert and no file written.
    server.release(wowboxsample::downloadPath("Beta", "Beta.toc"));
    testsupport::runFor(100);
    EXPECT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(installed("Beta/Beta.toc"), QByteArray("<missing>"));
}

TEST_F(WowBoxReadyTest, GameFolderChangeDropsThePreparedRun)
{
    showCompared();
    ASSERT_TRUE(tab->updater());
    // Kept from before the switch, because the last check looks at the old place.
    const QString oldAddons = addons();
    useGameFolder("Other");  // Alpha complete there, Beta missing
    // Installs Alpha whole, zero.lua included, which leaves Beta.toc as the one file to update.
    installFolder(mainCrcList()[0]);
    // Posted once the new folder is filled, since it sets off the comparison. The old run is gone
    // when the call returns, and the documents already read are used again, so the request count
    // stays at 3.
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    EXPECT_EQ(tab->updater(), nullptr);
    EXPECT_EQ(documentRequests(), 3);
    // The new folder is compared at once.
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！(1个插件被忽略更新)")));

    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Beta/Beta.toc"), mainCrcList()[1].files[0].content);
    EXPECT_FALSE(QFile::exists(oldAddons + "/Beta"));
}

TEST_F(WowBoxTabTest, WithoutAGameFolderNothingIsFetched)
{
    // Has to happen before selectTab(), because a tab shown with a game folder starts fetching.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(AppDelegate::kWowPathKey);
    ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
    selectTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tip(), WowBoxViewController::kNoGameFolderText);
    testsupport::runFor(50);
    showAgain();
    // Neither the first showing nor the second may send a request, even after the wait.
    EXPECT_EQ(documentRequests(), 0);
}

TEST_F(WowBoxTabTest, FailedFetchesEndTheChainUntilTheNextShowing)
{
    // A well-formed manifest that gives an address for the CRC-32 list alone. The chain then fails
    // at the catalogue step without a request for it, so the case expects the catalogue's text but
    // a count of 1.
    const QByteArray noCatalogueAddress =
        R"({"plugjsonaddr": ")" + server.url(wowboxsample::kCrcListPath).toUtf8() + R"("})";
    // The tip tells which step failed and the count how far the chain got: normally 1 for the
    // manifest, 2 for the catalogue and 3 for the CRC-32 list.
    struct Case {
        const char* what;
        const char* path;      // the document answered below
        QByteArray body;       // empty with status 200: no reply text
        int status;
        QString tip;
        int documentRequests;  // how many of the three were asked for
    } cases[] = {
        {"manifest 404", wowboxsample::kManifestPath, "gone", 404, WowBoxViewController::kManifestFailedText, 1},
        {"manifest no JSON", wowboxsample::kManifestPath, "<html>busy</html>", 200,
         WowBoxViewController::kManifestFailedText, 1},
        {"manifest no reply text", wowboxsample::kManifestPath, "", 200, WowBoxViewController::kManifestFailedText, 1},
        {"manifest service error", wowboxsample::kManifestPath, R"({"error": "busy"})", 200,
         WowBoxViewController::kManifestFailedText, 1},
        {"manifest without catalogue address", wowboxsample::kManifestPath, noCatalogueAddress, 200,
         WowBoxViewController::kCatalogueFailedText, 1},
        {"catalogue 404", wowboxsample::kCataloguePath, "gone", 404, WowBoxViewController::kCatalogueFailedText, 2},
        {"catalogue no object", wowboxsample::kCataloguePath, "[1, 2]", 200, WowBoxViewController::kCatalogueFailedText,
         2},
        {"CRC-32 list 404", wowboxsample::kCrcListPath, "gone", 404, WowBoxViewController::kCrcListFailedText, 3},
        {"CRC-32 list no document", wowboxsample::kCrcListPath, R"({"Crc32": "none"})", 200,
         WowBoxViewController::kCrcListFailedText, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a first showing, so the previous case's tab is dropped, and the
        // pointer to it as well.
        root.reset();
        tab = nullptr;
        tips.clear();
        // Makes all replies good again before one is spoilt, so the previous case's fault does not
        // carry over.
        ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
        server.serve(c.path, c.body, {.status = c.status, .contentType = "application/json"});
        // The server's counts run on through the loop, so each case works with the difference from
        // here.
        const int before = documentRequests();
        selectTab();
        ASSERT_TRUE(waitForTip(c.tip));
        testsupport::runFor(50);
        EXPECT_EQ(tab->tip(), c.tip);
        EXPECT_DOUBLE_EQ(tab->progress()->doubleValue(), 0.0);
        // Without all three documents there is nothing to compare, so the button stays off and no
        // scan is seen.
        EXPECT_FALSE(tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(tab->btnUpdate()->isChecked());
        EXPECT_FALSE(sawTipStartingWith(QStringLiteral("正在扫描本地插件")));
        EXPECT_EQ(documentRequests() - before, c.documentRequests);
        // The next showing runs the chain again from the manifest.
        showAgain();
        // The failure text is the same both times, so the request total is what tells the second
        // chain from the first: a CRC-32 case goes from 3 to 6.
        ASSERT_TRUE(testsupport::runUntil([&] { return documentRequests() - before == 2 * c.documentRequests; }));
        ASSERT_TRUE(waitForTip(c.tip));
        testsupport::runFor(50);
        EXPECT_EQ(documentRequests() - before, 2 * c.documentRequests);
    }
}

TEST_F(WowBoxTabTest, CatalogueThatGivesNoCatalogueLeavesTheUpdateWorking)
{
    ASSERT_TRUE(wowboxsample::serve(server, mainCatalogue(), mainCrcList()));
    // This is an object, though its plugins value is unusable. Unlike the array in the failure
    // cases, it lets the chain go on to the CRC-32 list.
    server.serve(wowboxsample::kCataloguePath, R"({"plugins": 5})", {.contentType = "application/json"});
    delegate->addIgnorePlugin(QStringLiteral("Ign"));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    // Four files from Alpha, same.lua among them, and Beta.toc. The comparison draws on the CRC-32
    // list and the ignore list, so it works without a catalogue.
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 5 个文件需要更新！(1个插件被忽略更新)"));
    EXPECT_FALSE(tab->list());
    EXPECT_EQ(tab->categoryRows()->rowCount(), 0);
    EXPECT_EQ(tab->pluginRows()->rowCount(), 0);
    // The box is on although Ign is ignored: with no catalogue there is no listed folder that
    // could be unticked.
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Checked);
    // The select-all box has nothing to act on.
    QTest::mouseClick(tab->selectAll()->box(), Qt::LeftButton);
    EXPECT_EQ(delegate->ignorePlugins(), QStringList{"Ign"});
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Beta/Beta.toc"), mainCrcList()[1].files[0].content);
}
