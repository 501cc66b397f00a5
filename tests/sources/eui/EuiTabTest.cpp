#include "EuiTabFixture.h"

#include <QLabel>
#include <QListWidget>

#include "engine/FileUpdater.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sources/eui/EuiSettingController.h"

using namespace euitest;

namespace {

// The edition's files: core.lua up to date (listed with an uppercase MD5),
// EUI.toc changed, a new file given with backslashes, a file listed without
// the prefix, one with a blank MD5 (missing, never fetched), one whose
// prefix is in other letter case (kept as part of the path), and one that
// climbs out of AddOns.
QList<EuiTabTest::ListedFile> mainFiles()
{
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

TEST_F(EuiTabTest, FetchesScansComparesMovesIncompatibleAddOnsAndUpdates)
{
    serveList(QStringLiteral("/line1/dev/"), mainFiles(), {"OldGrid", "Absent", "Stray.lua"});
    install("EUI/core.lua", "core v2");
    install("EUI/EUI.toc", "## old toc\n");
    install("OldGrid/OldGrid.toc", "old grid");
    install("Stray.lua", "stray");
    install("Grid/Grid.toc", "grid");  // optional add-on Grid is present
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/OldGrid/older.txt"), "older copy"));
    presenter.modalAnswers = {0};  // "更新"

    selectTab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 4 个文件需要更新！2个不兼容插件将删除！"));
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路1(127.0.0.1)  版本:正式服开发版"));
    EXPECT_EQ(tab->settingInfoField()->text(), tab->settingInfo());
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")), 1);

    // The alert lists the incompatible add-ons that are present, one a line.
    ASSERT_EQ(presenter.alerts.size(), 1);
    const auto& alert = presenter.alerts[0];
    EXPECT_TRUE(alert.modal);
    EXPECT_EQ(alert.alert.messageText, QStringLiteral("提示"));
    EXPECT_EQ(alert.alert.informativeText, QStringLiteral("以下插件不兼容，执行更新将删除：\nOldGrid\nStray.lua\n"));
    EXPECT_EQ(alert.alert.buttons, (QStringList{"更新", "取消"}));
    ASSERT_TRUE(tab->conflicts());
    EXPECT_EQ(*tab->conflicts(), (QStringList{"OldGrid", "Stray.lua"}));
    ASSERT_TRUE(tab->updater());
    EXPECT_EQ(tab->updater()->itemCount(), 4u);
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());

    // Rows: enabled after the scan, on for the add-on present.
    ASSERT_EQ(tab->pluginTable()->count(), 2);
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isEnabled());
    EXPECT_TRUE(tab->cellAtRow(0)->button()->isChecked());
    EXPECT_TRUE(tab->cellAtRow(1)->button()->isEnabled());
    EXPECT_FALSE(tab->cellAtRow(1)->button()->isChecked());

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
    EXPECT_TRUE(QDir(trash()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 2);

    // Installed byte for byte; the blank MD5 and the escaping path are left alone.
    const auto files = mainFiles();
    EXPECT_EQ(installed("EUI/EUI.toc"), files[1].content);
    EXPECT_EQ(installed("EUI/libs/新 lib.lua"), files[2].content);
    EXPECT_EQ(installed("EUI_Config/config.lua"), files[3].content);
    EXPECT_EQ(installed("interface/addons/EUI/case.lua"), files[5].content);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/core.lua")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/blank.lua")), 0);
    EXPECT_FALSE(exists("EUI/blank.lua"));
    EXPECT_FALSE(QFileInfo::exists(game + QStringLiteral("/evil.lua")));
    EXPECT_EQ(overlayText(), QStringLiteral("更新完成"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_FALSE(tab->updater());

    // Shown again: nothing is fetched or scanned.
    tips.clear();
    selectTab();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
    EXPECT_TRUE(tips.isEmpty());

    // Pressed again: the names are gone, the trash stays; a rescan with
    // nothing to update.
    ASSERT_TRUE(writeFile(trash() + QStringLiteral("/OldGrid/marker"), "m"));
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_TRUE(inTrash("OldGrid/marker"));
    EXPECT_EQ(presenter.alerts.size(), 1);
}

TEST_F(EuiTabTest, DecliningTheIncompatibleAddOnsDropsTheRunUntilTheNextPress)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    install("OldGrid/x.lua", "x");
    presenter.modalAnswers = {1, 1};  // "取消" twice

    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 1 个文件需要更新！1个不兼容插件将删除！")));
    ASSERT_TRUE(waitForScan());
    EXPECT_FALSE(tab->updater());
    EXPECT_FALSE(tab->conflicts());
    EXPECT_TRUE(exists("OldGrid/x.lua"));

    // The next press rescans and asks again; declined, nothing moves or downloads.
    pressToggle();
    ASSERT_TRUE(testsupport::runUntil([&] { return presenter.alerts.size() == 2; }));
    ASSERT_TRUE(waitForScan());
    EXPECT_TRUE(exists("OldGrid/x.lua"));
    EXPECT_FALSE(exists("EUI/a.lua"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua")), 0);
}

TEST_F(EuiTabTest, OnlyIncompatibleAddOnsAreMovedThenTheTabRescans)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}}, {"OldGrid"});
    install("EUI/a.lua", "a");
    install("OldGrid/x.lua", "x");
    presenter.modalAnswers = {0};

    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！1个不兼容插件将删除！")));
    testsupport::runFor(50);
    EXPECT_FALSE(tab->btnUpdate()->isChecked());  // nothing started after "更新"
    EXPECT_TRUE(exists("OldGrid/x.lua"));

    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_FALSE(exists("OldGrid"));
    EXPECT_TRUE(inTrash("OldGrid/x.lua"));
    EXPECT_EQ(presenter.alerts.size(), 1);
}

TEST_F(EuiTabTest, SettingsLineFollowsTheNoticeAndLaterScansUseTheNewEdition)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "dev a"}});
    serveList(QStringLiteral("/line2/normal/"), {{"EUI/a.lua", "dev a"}});
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 1")));
    ASSERT_TRUE(waitForScan());

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(1, eui::kEuiLineKey);
    defaults.setInteger(1, eui::kEuiEditionKey);
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路1(127.0.0.1)  版本:正式服开发版"));  // only on the notice
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路2(127.0.0.1)  版本:正式服稳定版"));
    EXPECT_EQ(tab->euilistUrl(), server.url(QStringLiteral("/line2/normal/euilist.xml")));

    // The run prepared before the change keeps its addresses...
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/Interface/AddOns/EUI/a.lua")), 1);
    // ... a later scan pairs the list already loaded with the new edition.
    install("EUI/a.lua", "changed here");
    tips.clear();
    pressToggle();
    ASSERT_TRUE(testsupport::runUntil([&] { return tips.contains(QStringLiteral("更新完成！")); }));
    EXPECT_EQ(server.requestCount(QStringLiteral("/line2/normal/euilist.xml")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/line2/normal/Interface/AddOns/EUI/a.lua")), 1);
    EXPECT_EQ(installed("EUI/a.lua"), QByteArray("dev a"));

    // An edition outside 0 to 3 has no name; a line without a server no host.
    defaults.setInteger(7, eui::kEuiEditionKey);
    defaults.setInteger(3, eui::kEuiLineKey);
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
    EXPECT_EQ(tab->settingInfo(), QStringLiteral("线路:线路4()  版本:"));
    EXPECT_FALSE(tab->currentServer());
    EXPECT_FALSE(tab->euilistUrl());
}

TEST_F(EuiTabTest, SettingsButtonOpensOneWindowOnceADescriptionIsLoaded)
{
    serveList(QStringLiteral("/line1/dev/"), {});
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
    EXPECT_EQ(tab->settingController(), first);
}

TEST_F(EuiTabTest, DescriptionTransferFailureAsksAgainOnTheNextShowing)
{
    serveList(QStringLiteral("/line1/dev/"), {});
    server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8(), {.closeAfterBytes = 10});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("无法获取EUI插件信息！")));
    EXPECT_FALSE(tab->isRequesting());
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->xml());

    server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8());
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 2);
    EXPECT_TRUE(tab->xml());
}

TEST_F(EuiTabTest, UnusableDescriptionStopsAskingForThisRun)
{
    server.serve(QString::fromLatin1(kDescriptionPath), "502 Bad Gateway", {.status = 502});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("无法获取EUI插件信息！")));
    EXPECT_TRUE(tab->isRequesting());
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_EQ(tab->pluginTable()->count(), 0);
    selectTab();
    tab->onWowPathChanged();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(QString::fromLatin1(kDescriptionPath)), 1);
}

TEST_F(EuiTabTest, FileListFailures)
{
    // A transfer failure, and a line without a server base: the list text,
    // the toggle stays disabled, the rows not yet compared.
    for (int line : {0, 3}) {
        SCOPED_TRACE(line);
        const int asked = server.requestCount(QStringLiteral("/line1/dev/euilist.xml"));
        root.reset();
        tab = nullptr;
        platform::UserDefaults::standardUserDefaults().setInteger(line, eui::kEuiLineKey);
        server.serve(QStringLiteral("/line1/dev/euilist.xml"), "<EuiList/>", {.closeAfterBytes = 3});
        selectTab();
        ASSERT_TRUE(waitForTip(EuiViewController::kListFailedText));
        EXPECT_FALSE(tab->isRequesting());
        EXPECT_FALSE(tab->btnUpdate()->isEnabled());
        ASSERT_EQ(tab->pluginTable()->count(), 2);
        EXPECT_FALSE(tab->cellAtRow(0)->button()->isEnabled());
        selectTab();
        testsupport::runFor(50);
        EXPECT_EQ(server.requestCount(QStringLiteral("/line1/dev/euilist.xml")) - asked, line == 0 ? 1 : 0);
    }

    // An unreadable list is an empty one: the scan runs.
    root.reset();
    tab = nullptr;
    platform::UserDefaults::standardUserDefaults().setInteger(0, eui::kEuiLineKey);
    server.serve(QStringLiteral("/line1/dev/euilist.xml"), "<html><body>not found", {.status = 404});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
}

TEST_F(EuiTabTest, ScanFailureReportsTheMissingFolder)
{
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}});
    // A dangling link where the AddOns folder should be is left alone by the
    // folder check, and the scan finds no folder.
    ASSERT_TRUE(QDir(addons()).removeRecursively());
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), addons()));
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("无法找到指定的文件夹,请确认AddOns文件夹是否被意外删除！")))
        << tab->tip().toStdString();
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_TRUE(tab->conflicts() && tab->conflicts()->isEmpty());
    EXPECT_FALSE(tab->updater());
    // Rows stay not compared.
    EXPECT_FALSE(tab->cellAtRow(0)->button()->isEnabled());
}
