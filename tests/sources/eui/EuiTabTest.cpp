#include "EuiTabFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QThread>

#include <functional>

#include "engine/FileUpdater.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sources/eui/EuiSettingController.h"
#include "support/HeldReads.h"

using namespace euitest;

namespace {

// The edition's files: core.lua up to date (listed with an uppercase MD5),
// EUI.toc changed, a new file given with backslashes, a file listed without
// the prefix, one with a blank MD5 (missing, never fetched), one whose
// prefix is in other letter case (kept as part of the path), and one that
// climbs out of AddOns.
QList<EuiTabTest::ListedFile> mainFiles()
{
    // Tests use this order: the first one reads entries 1, 2, 3 and 5 by index, so a new entry
    // belongs at the end. Of the seven, core.lua, blank.lua and evil.lua need no update, which
    // leaves the 4 files the status text reports.
    return {
        {"Interface/AddOns/EUI/core.lua", "core v2", md5Hex("core v2").toUpper()},
        {"Interface/AddOns/EUI/EUI.toc", "## Interface: 100200\n## Title: EUI\n"},
        {"Interface\\AddOns\\EUI\\libs\\新 lib.lua", QByteArray(70000, 'x')},
        {"EUI_Config/config.lua", "config"},
        {"Interface/AddOns/EUI/blank.lua", "never", QStringLiteral("  ")},
        {"interface/addons/EUI/case.lua", "case"},
        {"Interface/AddOns/../../evil.lua", "evil"},
    };
}

} // namespace

// Covers one full cycle: first showing, confirmed alert, update run, a showing that does nothing,
// and a second press that finds nothing left to do.
TEST_F(EuiTabTest, FetchesScansComparesMovesIncompatibleAddOnsAndUpdates)
{
    // "Absent" is not installed, so it must not turn up in the alert. "Stray.lua" is a plain file
    // although the list gives every name the type "dir", and it still counts as present.
    serveList(QStringLiteral("/line1/dev/"), mainFiles(), {"OldGrid", "Absent", "Stray.lua"});
    install("EUI/core.lua", "core v2");
    install("EUI/EUI.toc", "## old toc\n");
    install("OldGrid/OldGrid.toc", "old grid");
    install("Stray.lua", "stray");
    install("Grid/Grid.toc", "grid");  // optional add-on Grid is present
    // An earlier copy already lies in the trash under the same name, so the move has to replace a
    // folder and not just create one.
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/OldGrid/older.txt"), "older copy"));
    presenter.modalAnswers = {0};  // "更新"

    selectTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    // The 4 files are EUI.toc, the backslash one, config.lua and case.lua. The 2 add-ons are
    // OldGrid and Stray.lua.
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 4 个文件需要更新！2个不兼容插件将删除！"));
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路1(127.0.0.1)  版本:正式服开发版"));
    EXPECT_EQ(tab->settingInfoField()->text(), tab->settingInfo());
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")), 1);

    // The alert lists the incompatible add-ons that are present, one a line.
    ASSERT_EQ(presenter.alerts.size(), 1);
    // Index 0 is read here, so the size check above has to be an ASSERT that ends the test when no
    // alert came.
    const auto& alert = presenter.alerts[0];
    EXPECT_TRUE(alert.modal);
    EXPECT_EQ(alert.alert.messageText, QStringLiteral("提示"));
    EXPECT_EQ(alert.alert.informativeText, QStringLiteral("以下插件不兼容，执行更新将删除：\nOldGrid\nStray.lua\n"));
    EXPECT_EQ(alert.alert.buttons, (QStringList{"更新", "取消"}));
    ASSERT_TRUE(tab->conflicts());
    // The names keep the order of the list's DeleteFile entries, without those that are not
    // installed.
    EXPECT_EQ(*tab->conflicts(), (QStringList{"OldGrid", "Stray.lua"}));
    ASSERT_TRUE(tab->updater());
    EXPECT_EQ(tab->updater()->itemCount(), 4u);
    // Answering "更新" only confirms the removal. The toggle stays off and the prepared run waits
    // for a press.
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());

    // Rows: enabled after the scan, on for the add-on present.
    ASSERT_EQ(tab->pluginTable()->count(), 2);
    // Row 0 is Grid, whose folder was installed above, and row 1 is Meter, which is absent. The
    // rows follow the order of the description.
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isEnabled());
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isChecked());
    EXPECT_TRUE(tab->cellAtRow(1)->button()->isEnabled());
    EXPECT_FALSE(tab->cellAtRow(1)->button()->isChecked());

    // Cleared so that the texts checked below can only come from the run.
    tips.clear();
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在删除插件 OldGrid")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在删除插件 Stray.lua")));

    // Incompatible add-ons are in the trash, the older copy replaced.
    EXPECT_FALSE(exists("OldGrid"));
    EXPECT_FALSE(exists("Stray.lua"));
    EXPECT_EQ(readFile(trash() + QStringLiteral("/OldGrid/OldGrid.toc")), QByteArray("old grid"));
    EXPECT_FALSE(inTrash("OldGrid/older.txt"));
    EXPECT_EQ(readFile(trash() + QStringLiteral("/Stray.lua")), QByteArray("stray"));
    // Exactly two entries, hidden ones counted: the absent name left nothing behind, and neither
    // did the move itself.
    EXPECT_TRUE(QDir(trash()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 2);

    // Installed byte for byte; the blank MD5 and the escaping path are left alone.
    const auto files = mainFiles();
    // The indexes are those of mainFiles(): 1 is EUI.toc, 2 the backslash path, 3 the one without
    // the prefix, 5 the one with the lowercase prefix.
    EXPECT_EQ(installed("EUI/EUI.toc"), files[1].content);
    EXPECT_EQ(installed("EUI/libs/新 lib.lua"), files[2].content);
    EXPECT_EQ(installed("EUI_Config/config.lua"), files[3].content);
    // The prefix is matched by exact letter case, so "interface/addons/" is not cut off and
    // becomes folders below AddOns.
    EXPECT_EQ(installed("interface/addons/EUI/case.lua"), files[5].content);
    // core.lua was never requested although the list gives its MD5 in uppercase, so the comparison
    // ignores the letter case of the digest.
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/core.lua")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/blank.lua")), 0);
    EXPECT_FALSE(exists("EUI/blank.lua"));
    // Two steps up from Interface/AddOns is the game folder, which is where the file would have
    // landed.
    EXPECT_FALSE(QFileInfo::exists(game + QStringLiteral("/evil.lua")));
    EXPECT_EQ(overlayText(), QStringLiteral("更新完成"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    // A finished run gives up its updater, so the next press has to scan again before it can
    // download.
    EXPECT_FALSE(tab->updater());

    // Shown again: nothing is fetched or scanned.
    tips.clear();
    // The short run of the event loop after this gives a wrongly started fetch or scan time to
    // show itself in the counts and texts.
    selectTab();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
    EXPECT_TRUE(tips.isEmpty());

    // Pressed again: the names are gone, the trash stays; a rescan with
    // nothing to update.
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/OldGrid/marker"), "m"));
    // The marker tells whether the trash is touched again: a second move of OldGrid would replace
    // the folder there and lose the file.
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_TRUE(inTrash("OldGrid/marker"));
    // Still the one alert from the first scan, since no listed name is present any more.
    EXPECT_EQ(presenter.alerts.size(), 1);
}

// Compared in slices of one step (a name to delete or a file each), the
// list ends as it does in one go: the same names, files, status and alert.
TEST_F(EuiTabTest, AComparisonInSlicesFindsWhatTheWholeOneFinds)
{
    // The slice size is a static setting that would carry over into later tests. The destructor
    // resets it even when an ASSERT leaves the test early.
    struct Steps {
        ~Steps() { tabs::FileListTabController::setComparisonSliceSteps(std::nullopt); }
    } steps;
    // Three names and seven files make ten steps, so with one step a slice the comparison is
    // spread out enough for the loop below to catch it under way.
    tabs::FileListTabController::setComparisonSliceSteps(1);
    serveList(QStringLiteral("/line1/dev/"), mainFiles(), {"OldGrid", "Absent", "Stray.lua"});
    install("EUI/core.lua", "core v2");
    install("EUI/EUI.toc", "## old toc\n");
    install("OldGrid/OldGrid.toc", "old grid");
    install("Stray.lua", "stray");
    presenter.modalAnswers = {0};  // "更新"

    selectTab();
    ASSERT_TRUE(tab);
    QDeadlineTimer deadline(5000);
    // The comparing state passes by itself, so it is looked for after every round of events, for
    // at most 5 seconds.
    while (!tab->isComparing() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(tab->isComparing());
    // The toggle stays disabled while slices are outstanding, so no run can start from a
    // half-built list.
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 4 个文件需要更新！2个不兼容插件将删除！"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.informativeText,
              QStringLiteral("以下插件不兼容，执行更新将删除：\nOldGrid\nStray.lua\n"));
    ASSERT_TRUE(tab->conflicts());
    EXPECT_EQ(*tab->conflicts(), (QStringList{"OldGrid", "Stray.lua"}));
    ASSERT_TRUE(tab->updater());
    EXPECT_EQ(tab->updater()->itemCount(), 4u);
    EXPECT_FALSE(tab->isComparing());
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
}

// Declining drops both the updater and the conflict names, so the next press has nothing to start
// and goes back to scanning.
TEST_F(EuiTabTest, DecliningTheIncompatibleAddOnsDropsTheRunUntilTheNextPress)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    install("OldGrid/x.lua", "x");
    // One answer for the alert of the first scan and one for the alert after the press. Index 1 is
    // the second button.
    presenter.modalAnswers = {1, 1};  // "取消" twice

    selectTab();
    // The text gives the counts that were found, even though the answer has dropped the run.
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 1 个文件需要更新！1个不兼容插件将删除！")));
    ASSERT_TRUE(waitForScan());
    EXPECT_FALSE(tab->updater());
    // Null here means that no names are held. That differs from a list that is set but empty,
    // which a scan without conflicts leaves.
    EXPECT_FALSE(tab->conflicts());
    EXPECT_TRUE(exists("OldGrid/x.lua"));

    // The next press rescans and asks again; declined, nothing moves or downloads.
    pressToggle();
    // The second alert is awaited first, as proof that the rescan got as far as the question.
    // waitForScan only looks at the present state and cannot tell a finished rescan from one that
    // never began.
    ASSERT_TRUE(testsupport::runUntil([&] { return presenter.alerts.size() == 2; }));
    ASSERT_TRUE(waitForScan());
    EXPECT_TRUE(exists("OldGrid/x.lua"));
    EXPECT_FALSE(exists("EUI/a.lua"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua")), 0);
}

// With no file to download, the press only moves the confirmed add-ons and then scans again. The
// second scan finds neither files nor names.
TEST_F(EuiTabTest, OnlyIncompatibleAddOnsAreMovedThenTheTabRescans)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    // Same content as the served file, so the digests match and only the add-on remains to be
    // dealt with.
    install("EUI/a.lua", "a");
    install("OldGrid/x.lua", "x");
    presenter.modalAnswers = {0};

    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！1个不兼容插件将删除！")));
    // Gives a run wrongly started by the answer time to show before the toggle and the folder are
    // checked.
    testsupport::runFor(50);
    EXPECT_FALSE(tab->btnUpdate()->isChecked());  // nothing started after "更新"
    EXPECT_TRUE(exists("OldGrid/x.lua"));

    pressToggle();
    // The text now lacks the add-on part, because OldGrid was moved before this scan.
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_FALSE(exists("OldGrid"));
    EXPECT_TRUE(inTrash("OldGrid/x.lua"));
    // The press acts on the answer already given and does not ask a second time.
    EXPECT_EQ(presenter.alerts.size(), 1);
}

TEST_F(EuiTabTest, IncompatibleAddOnsAreNamedInStandardForm)
{
    // Written as the optional add-ons' folders may be; a name leading out
    // of AddOns names nothing, whatever lies there.
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}},
              {"OldGrid/", "./Stray.lua", "Deep//Sub/.", "../AddOns/Absent", "..", "/"});
    install("EUI/a.lua", "a");
    install("OldGrid/x.lua", "x");
    install("Stray.lua", "s");
    install("Deep/Sub/y.lua", "y");
    install("Deep/keep.lua", "k");
    presenter.modalAnswers = {0};

    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！3个不兼容插件将删除！")));
    ASSERT_TRUE(tab->conflicts());
    EXPECT_EQ(*tab->conflicts(), (QStringList{"OldGrid", "Stray.lua", "Deep/Sub"}));

    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_FALSE(exists("OldGrid"));
    EXPECT_FALSE(exists("Stray.lua"));
    EXPECT_FALSE(exists("Deep/Sub"));
    EXPECT_TRUE(exists("Deep/keep.lua"));
    EXPECT_TRUE(inTrash("OldGrid/x.lua"));
    EXPECT_TRUE(inTrash("Stray.lua"));
}

// The choice is stored first and announced afterwards; the tab reacts to the announcement alone.
TEST_F(EuiTabTest, AChangeOfLineOrEditionFetchesThatListAndRescans)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "dev a"}});
    serveList(QStringLiteral("/line2/normal/"), {{"EUI/a.lua", "normal a"}, {"EUI/b.lua", "normal b"}});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！")));
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(tab->updater());

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(1, eui::kEuiLineKey);
    defaults.setInteger(1, eui::kEuiEditionKey);
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路1(127.0.0.1)  版本:正式服开发版"));  // only on the notice
    // The checks below follow without a turn of the event loop, so the tab has to apply the new
    // choice within this call.
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路2(127.0.0.1)  版本:正式服稳定版"));
    EXPECT_EQ(tab->euilistUrl(), server.url(QStringLiteral("/line2/normal/euilist.xml")));
    // The run prepared from the old list is gone; the new list is fetched and compared.
    EXPECT_FALSE(tab->updater());
    EXPECT_EQ(tab->tip(), EuiViewController::kFetchingText);
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 2 个文件需要更新！")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line2/normal/euilist.xml")), 1);

    // Its files come from its own folder.
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("EUI/a.lua"), QByteArray("normal a"));
    EXPECT_EQ(installed("EUI/b.lua"), QByteArray("normal b"));
    // The development file was compared in the first scan but never downloaded, as its run was
    // dropped before any press.
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua")), 0);

    // The same choice announced again: its list is the one loaded.
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    // Time for a needless fetch to reach the server. The count stays at 1 and the text of the
    // finished run stays in place.
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line2/normal/euilist.xml")), 1);
    EXPECT_EQ(tab->tip(), QStringLiteral("更新完成！"));
}

// The description and the file list (each up to tens of megabytes) are
// parsed by background jobs: the fetch stays under way meanwhile (its text
// stays, a showing starts no second fetch), and a change of choice during
// the list's read fetches the chosen list when the read ends.
TEST_F(EuiTabTest, DocumentsAreReadOffTheMainThread)
{
    // Created before the tab is shown, so that the very first document read is already held. The
    // test then lets the reads through one by one.
    testsupport::HeldReads reads;
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "dev a"}});
    serveList(QStringLiteral("/line1/normal/"), {{"EUI/a.lua", "normal a"}, {"EUI/b.lua", "normal b"}});
    selectTab();
    // The first read is the description's: its transfer is complete, but the parse has not been
    // let through.
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 1; }));
    testsupport::runFor(50);
    EXPECT_EQ(tab->tip(), EuiViewController::kFetchingText);
    EXPECT_TRUE(tab->isRequesting());
    EXPECT_FALSE(tab->xml());
    // The tab still counts as requesting, so this showing must not ask for the description again.
    showAgain();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);

    reads.releaseOne();
    // The second read belongs to the file list, which is fetched only once the description has
    // been parsed.
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 2; }));
    testsupport::runFor(50);
    ASSERT_TRUE(tab->xml());
    // The rows come from the description, so both are there before the file list has been read.
    EXPECT_EQ(tab->pluginTable()->count(), 2);
    EXPECT_EQ(tab->tip(), EuiViewController::kFetchingText);
    EXPECT_TRUE(tab->isRequesting());
    EXPECT_FALSE(tab->fileList());
    showAgain();
    // The edition changes while the development list is still being read. The tab must neither
    // drop that read nor start a second fetch beside it.
    platform::UserDefaults::standardUserDefaults().setInteger(1, eui::kEuiEditionKey);
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/normal/euilist.xml")), 0);

    // Lets through the held read of the development list and the read of the stable list that
    // follows it.
    reads.releaseAll();
    // Two files can only come from the stable list, as the development list names one.
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 2 个文件需要更新！")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/normal/euilist.xml")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")), 1);
    EXPECT_EQ(reads.onMain, 0);
    // Three reads in all: the description, the development list and the stable list, none of them
    // on the main thread.
    EXPECT_EQ(reads.offMain, 3);
}

TEST_F(EuiTabTest, AChoiceWithoutServerOrEditionFolderSaysSoAndFetchesNothing)
{
    // Needed only by the last step, which returns to a usable choice and expects a list with
    // nothing to update.
    serveList(QStringLiteral("/line1/dev/"), {});
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const struct {
        qint64 line, edition;
        QString settingInfo, tip;
    } cases[] = {
        {2, 0, "线路:线路3()  版本:正式服开发版", "线路3没有服务器，请在EUI设置中选择其他线路！"},
        {3, 1, "线路:线路4()  版本:正式服稳定版", "线路4没有服务器，请在EUI设置中选择其他线路！"},
        {0, 7, "线路:线路1(127.0.0.1)  版本:", EuiViewController::kNoEditionText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        defaults.setInteger(c.line, eui::kEuiLineKey);
        defaults.setInteger(c.edition, eui::kEuiEditionKey);
        // The first case is met by the first showing and the others by the notice, so both ways of
        // applying a choice are covered.
        if (!tab)  // the first one stored before the first showing
            selectTab();
        else
            platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
        ASSERT_TRUE(waitForTip(c.tip));
        EXPECT_EQ(tab->settingInfo(), c.settingInfo);
        EXPECT_FALSE(tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(tab->isRequesting());
        // Shown again: the same, nothing asked.
        selectTab();
        EXPECT_EQ(tab->tip(), c.tip);
    }
    testsupport::runFor(50);
    // The description was fetched once for all three cases, since only the choice changed and not
    // the document.
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line2/normal/euilist.xml")), 0);

    defaults.setInteger(0, eui::kEuiEditionKey);
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
}

TEST_F(EuiTabTest, AChangeDuringARunIsAppliedWhenTheRunHasEnded)
{
    const QString file = QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua");
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "dev a"}});
    serveList(QStringLiteral("/line1/normal/"), {{"EUI/a.lua", "normal a"}});
    // Has to follow serveList, which serves the same path without a hold. This later reply
    // replaces that one and keeps the download open.
    server.serve(file, "dev a", {.hold = true});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！")));
    ASSERT_TRUE(waitForScan());
    pressToggle();
    // From here on the run has a download under way, which is the state the change has to meet.
    ASSERT_TRUE(server.waitForHeld(file, 1));

    platform::UserDefaults::standardUserDefaults().setInteger(1, eui::kEuiEditionKey);
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    testsupport::runFor(50);
    // The run goes on with the old choice, and the new list is not even requested yet.
    EXPECT_TRUE(tab->isRunStarted());
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/normal/euilist.xml")), 0);

    // The first scan ended with the same text that is awaited below, so the old entries have to go
    // first.
    tips.clear();
    server.release(file);
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！")));
    // The run ended first, then the new edition's list was fetched.
    const qsizetype done = tips.indexOf(QStringLiteral("更新完成！"));
    ASSERT_GE(done, 0);
    // indexOf gives -1 for a missing text, so this also fails when the fetch never happened.
    EXPECT_GT(tips.indexOf(EuiViewController::kFetchingText), done);
    // The run finished with the edition it had started with and mixed in nothing of the new one.
    EXPECT_EQ(installed("EUI/a.lua"), QByteArray("dev a"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/normal/euilist.xml")), 1);
}

// The toggle can be off while a run is still active. A press then only turns it on again, with no
// second removal and no second download.
TEST_F(EuiTabTest, PressingTheToggleDuringARunChangesNothing)
{
    const QString file = QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua");
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    server.serve(file, "a", {.hold = true});
    install("OldGrid/x.lua", "x");
    presenter.modalAnswers = {0};
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 1 个文件需要更新！")));
    ASSERT_TRUE(waitForScan());
    pressToggle();
    ASSERT_TRUE(server.waitForHeld(file, 1));
    // The download is still held, so the add-on was moved before the run waited for its files.
    EXPECT_TRUE(inTrash("OldGrid/x.lua"));

    // Another text turned the toggle off while the run goes on (an optional
    // add-on's install does); an add-on of that name is back meanwhile.
    install("OldGrid/y.lua", "new");
    // Brings about that mismatch: the text switches the toggle off, but the held download keeps
    // the run alive.
    tab->showCompleteTip(QStringLiteral("下载失败！"));
    ASSERT_FALSE(tab->btnUpdate()->isChecked());
    // A mark on the bar: a press that prepared the run anew would set another maximum.
    tab->progress()->setMaxValue(100);
    tips.clear();
    pressToggle();
    EXPECT_TRUE(tab->btnUpdate()->isChecked());
    EXPECT_TRUE(exists("OldGrid/y.lua"));
    EXPECT_FALSE(sawTipStartingWith(QStringLiteral("正在删除插件")));
    EXPECT_EQ(tab->progress()->maxValue(), 100);

    server.release(file);
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    // One request in all, so the press did not queue the file again.
    EXPECT_EQ(server.requestCount(file), 1);
    EXPECT_TRUE(exists("OldGrid/y.lua"));
}

// A confirmation holds only for the folder it was given in. Carried over, it would move an add-on
// the user was never asked about.
TEST_F(EuiTabTest, ConfirmedIncompatibleAddOnsAreForgottenOnAGameFolderChange)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    install("OldGrid/x.lua", "x");
    presenter.modalAnswers = {0, 1, 1};  // "更新" in the first folder, then "取消"
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！1个不兼容插件将删除！")));
    ASSERT_TRUE(waitForScan());
    // The confirmed names are kept until the press, which is the state the folder change has to
    // clear.
    ASSERT_TRUE(tab->conflicts() && !tab->conflicts()->isEmpty());

    // From here on install, exists and the trash refer to the new folder, so the add-on has to be
    // put there again.
    useGameFolder(QStringLiteral("Other Game"));
    install("OldGrid/x.lua", "the other folder's");
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    // The new folder's add-on of that name is asked about, on the change and
    // on the next press, and never moved without an answer.
    for (int alerts : {2, 3}) {
        SCOPED_TRACE(alerts);
        // The first pass checks the scan set off by the folder change, the second the one set off
        // by a press. Both alerts are declined.
        if (alerts == 3)
            pressToggle();
        ASSERT_TRUE(testsupport::runUntil([&] { return presenter.alerts.size() == alerts; }));
        ASSERT_TRUE(waitForScan());
        EXPECT_EQ(installed("OldGrid/x.lua"), QByteArray("the other folder's"));
        EXPECT_FALSE(inTrash("OldGrid"));
    }
    EXPECT_FALSE(exists("EUI/a.lua"));
}

// The settings window needs the parsed description, so the button does nothing until there is one.
TEST_F(EuiTabTest, SettingsButtonOpensOneWindowOnceADescriptionIsLoaded)
{
    serveList(QStringLiteral("/line1/dev/"), {});
    // Replaces the reply from SetUp with a held one, which keeps the tab without a description for
    // as long as the test needs.
    server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8(), {.hold = true});
    selectTab();
    ASSERT_TRUE(server.waitForHeld(QString::fromLatin1(kDescriptionPath), 1));
    tab->btnSetting()->click();
    EXPECT_FALSE(tab->settingController());

    server.release(QString::fromLatin1(kDescriptionPath));
    ASSERT_TRUE(waitForScan());
    tab->btnSetting()->click();
    EuiSettingController* first = tab->settingController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->xml(), tab->xml());
    tab->btnSetting()->click();
    // The same pointer, so a second click reuses the window and does not build another.
    EXPECT_EQ(tab->settingController(), first);
}

TEST_F(EuiTabTest, DescriptionTransferFailureAsksAgainOnTheNextShowing)
{
    serveList(QStringLiteral("/line1/dev/"), {});
    // The connection closes after 10 bytes, so the transfer itself fails and there is no document
    // to judge.
    server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8(), {.closeAfterBytes = 10});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("无法获取EUI插件信息！")));
    EXPECT_FALSE(tab->isRequesting());
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->xml());

    server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8());
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    // One request for the failed transfer and one for the showing after it.
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 2);
    EXPECT_TRUE(tab->xml());
}

namespace {

// Adds two shared procedures to the tab fixture, so the description and the file list go through
// the same checks for failed replies and for a request under way.
class EuiFetchTest : public EuiTabTest {
protected:
    // One reply the tab must refuse. The first member labels the round in a failure message, and
    // the options set status, type or an early close.
    struct Reply {
        const char* what;
        QByteArray body;
        testsupport::ServeOptions options;
    };

    // Serves each reply at `path` in turn and shows the tab: each reads as
    // `failure`, leaves the toggle disabled and is asked again on the next
    // showing; `check` looks at the rest.
    void expectEachFailsAndIsAskedAgain(const QString& path, const QList<Reply>& replies, const QString& failure,
                                        const std::function<void()>& check)
    {
        // Starts from the present count, so the procedure also works on a path that was requested
        // before.
        int asked = server.requestCount(path);
        for (const Reply& r : replies) {
            SCOPED_TRACE(r.what);
            server.serve(path, r.body, r.options);
            // Without this, the failure text of the previous round would satisfy the wait at once.
            tips.clear();
            selectTab();
            ASSERT_TRUE(testsupport::runUntil([&] { return tips.contains(failure); }));
            EXPECT_EQ(server.requestCount(path), ++asked);
            EXPECT_FALSE(tab->isRequesting());
            EXPECT_FALSE(tab->btnUpdate()->isEnabled());
            // An ASSERT inside the callback leaves only the callback, so the remaining replies are
            // still tried.
            check();
        }
    }

    // A document under way at `path` is asked once, however often the tab is
    // shown or the game folder changes meanwhile.
    void expectOneRequestWhileUnderWay(const QString& path, const QByteArray& document)
    {
        const int before = server.requestCount(path);
        // The document has to lead to a list without files, because the wait below expects the
        // text for nothing to update.
        server.serve(path, document, {.contentType = "text/xml", .hold = true});
        selectTab();
        ASSERT_TRUE(server.waitForHeld(path, 1));
        selectTab();
        // Called directly, as a folder change would do it, while the reply is still held back.
        tab->onWowPathChanged();
        server.release(path);
        ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
        EXPECT_EQ(server.requestCount(path), before + 1);
        EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    }
};

} // namespace

TEST_F(EuiFetchTest, UnusableDescriptionsAreAskedAgainOnTheNextShowing)
{
    const QString path = QString::fromLatin1(kDescriptionPath);
    // The last reply has a good status and is well-formed XML, so it fails on its content alone:
    // it names no server.
    expectEachFailsAndIsAskedAgain(
        path,
        {
            {"an error page", "502 Bad Gateway", {.status = 502}},
            {"an XML error body", "<Error><Message>busy</Message></Error>", {.status = 503, .contentType = "text/xml"}},
            {"a document naming no server", "<EUI><Status lock=\"1\"/><AddOns devUrl=\"dev/\"/></EUI>",
             {.contentType = "text/xml"}},
        },
        EuiViewController::kDescriptionFailedText,
        [&] {
            EXPECT_FALSE(tab->xml());
            EXPECT_EQ(tab->pluginTable()->count(), 0);
        });
    // Served before the good description, because the tab goes straight on to the list once the
    // description is accepted.
    serveList(QStringLiteral("/line1/dev/"), {});
    expectOneRequestWhileUnderWay(path, description().toUtf8());
    EXPECT_EQ(tab->pluginTable()->count(), 2);
}

// Once the description is loaded, a failed list costs only a new request for the list. The rows
// stay in the table but disabled until a comparison has run.
TEST_F(EuiFetchTest, FileListFailuresAreAskedAgainOnTheNextShowing)
{
    const QString list = QStringLiteral("/line1/dev/euilist.xml");
    // The first showing fetches the description too, the later ones the list alone.
    expectEachFailsAndIsAskedAgain(
        list,
        {
            {"a transfer failure", "<EuiList/>", {.closeAfterBytes = 3}},
            {"an error page", "<html><body>not found", {.status = 404}},
            {"an XML error body", "<Error><Code>Unavailable</Code></Error>", {.status = 503, .contentType = "text/xml"}},
            {"a document that is no list", "<Error><Code>NoSuchKey</Code></Error>", {.contentType = "text/xml"}},
            {"a list cut short", "<EuiList><Ver>1</Ver><File Url=\"EUI/a.lua\" Md", {.contentType = "text/xml"}},
        },
        EuiViewController::kListFailedText,
        [&] {
            EXPECT_FALSE(tab->fileList());
            // An ASSERT, since the next line reaches into row 0.
            ASSERT_EQ(tab->pluginTable()->count(), 2);
            EXPECT_FALSE(tab->cellAtRow(0)->button()->isEnabled());  // not compared
        });
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
    // A list without any File entry is still a valid list, unlike the refused replies above.
    expectOneRequestWhileUnderWay(list, "<EuiList><Ver>1</Ver></EuiList>");
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isEnabled());
}

TEST_F(EuiTabTest, WithoutADescriptionAddressTheStatusNamesTheSetting)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    BuildSettings settings = BuildConfig::current();
    settings.euiDescriptionUrl.clear();
    BuildConfig::setCurrent(settings);
    selectTab();
    qInstallMessageHandler(previous);

    const QString text = BuildConfig::notConfiguredText(QStringLiteral("EUI服务"), "euiDescriptionUrl");
    EXPECT_EQ(text, QStringLiteral("未配置EUI服务地址（%1 中的 euiDescriptionUrl）")
                        .arg(QDir::toNativeSeparators(BuildConfig::configurationFilePath())));
    EXPECT_EQ(tab->tip(), text);
    EXPECT_TRUE(logged.contains(BuildConfig::notConfiguredLogText(QStringLiteral("EUI服务"), "euiDescriptionUrl")))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->isRequesting());

    // Configured later: the next showing fetches.
    settings.euiDescriptionUrl = server.url(QString::fromLatin1(kDescriptionPath));
    BuildConfig::setCurrent(settings);
    serveList(QStringLiteral("/line1/dev/"), {});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
}

TEST_F(EuiTabTest, ScanFailureReportsTheMissingFolder)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}});
    // A dangling link where the AddOns folder should be is left alone by the
    // folder check, and the scan finds no folder.
    ASSERT_TRUE(QDir(addons()).removeRecursively());
    // The link's target is never created, so the name exists but leads to no folder. The real
    // folder had to go first, as a link cannot take a name in use.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), addons()));
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("无法找到指定的文件夹,请确认AddOns文件夹是否被意外删除！")))
        << tab->tip().toStdString();
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    // The names are set but empty, so the scan ended without conflicts. After a declined alert
    // they are null.
    EXPECT_TRUE(tab->conflicts() && tab->conflicts()->isEmpty());
    EXPECT_FALSE(tab->updater());
    // Rows stay not compared.
    EXPECT_FALSE(tab->cellAtRow(0)->button()->isEnabled());
}

// While no list is loaded nothing is compared: a choice without a server or
// an edition folder, or a list that failed, made while a scan runs (the
// rescan after a game-folder change, here at its first entry) keeps its
// reason on the status line and the toggle disabled, whatever ends later.
TEST_F(EuiTabTest, WithoutAListTheReasonStaysWhateverScanEnds)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}});
    server.serve(QStringLiteral("/line1/normal/euilist.xml"), "busy", {.status = 503});
    const struct {
        const char* what;
        qint64 line, edition;
        QString reason;
    } cases[] = {
        {"a line without a server", 2, 0, EuiViewController::kNoServerFormat.arg(3)},
        {"an edition without a folder", 0, 7, EuiViewController::kNoEditionText},
        {"a list that failed", 0, 1, EuiViewController::kListFailedText},
    };
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const auto choose = [&](qint64 line, qint64 edition) {
        defaults.setInteger(line, eui::kEuiLineKey);
        defaults.setInteger(edition, eui::kEuiEditionKey);
        platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    };
    selectTab();
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        choose(0, 0);
        ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！")));
        ASSERT_TRUE(waitForScan());

        bool chosen = false;
        const QMetaObject::Connection atFirstEntry =
            QObject::connect(tab, &EuiViewController::tipChanged, tab, [&](const QString& text) {
                if (chosen || !text.startsWith(QStringLiteral("正在扫描本地插件:")))
                    return;
                chosen = true;
                choose(c.line, c.edition);
                EXPECT_TRUE(testsupport::runUntil([&] { return tab->tip() == c.reason; }));
            });
        useGameFolder(QStringLiteral("Game %1").arg(++folder));
        install("EUI/x.lua", "x");
        platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
        ASSERT_TRUE(testsupport::runUntil([&] { return chosen; }));
        testsupport::runFor(100);
        QObject::disconnect(atFirstEntry);
        EXPECT_EQ(tab->tip(), c.reason);
        EXPECT_FALSE(tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(tab->updater());
    }
}
