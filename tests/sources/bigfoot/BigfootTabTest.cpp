#include "BigfootTabFixture.h"

#include <QCheckBox>
#include <QListView>
#include <QTest>

#include "platform/NotificationCenter.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sources/common/SelectAllBox.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "support/HeldReads.h"
#include "support/PrivateHome.h"

using namespace bigfoottest;

// Runs in parallel and other programs' tests never share the BigFoot cache.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

namespace {

// Foo: one file up to date, one changed, one missing (given with a
// backslash and an uppercase checksum); Bar: missing; Ign: on the ignore
// list, two missing files; Blank: a file without a checksum; Evil: a path
// that climbs out of AddOns.
QList<SampleAddOn> mainList()
{
    SampleAddOn foo;
    foo.name = QStringLiteral("Foo");
    foo.attributes = {{"Title-zhCN", "甲插件"}, {"Author", "Ann"}};
    foo.notes = QStringLiteral("甲的说明");
    foo.files = {{"Foo.toc", "## Title: Foo\n"},
                 {"Foo.lua", "print('new foo')\n"},
                 {"libs\\Lib.lua", "lib = 2\n", bigfootsample::md5Hex("lib = 2\n").toUpper()}};
    SampleAddOn bar;
    bar.name = QStringLiteral("Bar");
    bar.files = {{"Bar.toc", QByteArray("## Title: Bar\n") + QByteArray(70000, 'b')}};
    SampleAddOn ign;
    ign.name = QStringLiteral("Ign");
    ign.files = {{"Ign.toc", "ign"}, {"Ign.lua", "ign lua"}};
    SampleAddOn blank;
    blank.name = QStringLiteral("Blank");
    blank.files = {{"Blank.toc", "blank", QStringLiteral(" ")}};
    SampleAddOn evil;
    evil.name = QStringLiteral("Evil");
    evil.files = {{"..\\..\\..\\evil.lua", "evil"}};
    return {foo, bar, ign, blank, evil};
}

class BigfootRunTest : public BigfootTabTest {
protected:
    // Serves the list with the download of Bar/Bar.toc held, then starts the
    // update; returns the held path once the run waits on it (empty on failure).
    QString startRunHeldAtBar(const QList<SampleAddOn>& list)
    {
        const QString held = bigfootsample::downloadPath("Bar", "Bar.toc");
        const auto zip = bigfootsample::zipOf("Bar.toc", list[1].files[0].content);
        if (!bigfootsample::serve(server, list) || !zip)
            return {};
        server.serve(held, *zip, {.hold = true});
        selectTab();
        if (!waitForTipStartingWith(QStringLiteral("检测到")))
            return {};
        pressToggle();
        return testsupport::runUntil([&] { return server.heldCount(held) == 1; }) ? held : QString();
    }
};

} // namespace

TEST_F(BigfootTabTest, UpdatesChangedAndMissingFilesEndToEnd)
{
    const auto list = mainList();
    ASSERT_TRUE(bigfootsample::serve(server, list));
    install("Foo/Foo.toc", list[0].files[0].content);
    install("Foo/Foo.lua", "print('old foo')\n");
    delegate->addIgnorePlugin(QStringLiteral("Ign"));

    selectTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tip(), BigfootViewController::kFetchingText);
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());

    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 3 个文件需要更新！(1个插件被忽略更新)"));
    EXPECT_TRUE(sawTipStartingWith(QStringLiteral("正在扫描本地插件:")));
    EXPECT_TRUE(tips.contains(QStringLiteral("扫描本地插件完成！")));
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(server.requestCount(QString::fromLatin1(bigfootsample::kListPath)), 1);
    // Nothing is fetched before the toggle.
    EXPECT_EQ(server.requestCount(bigfootsample::downloadPath("Foo", "Foo.lua")), 0);

    // The table: one row per add-on; the ignored one unticked; the
    // select-all box off because one name is ignored.
    ASSERT_EQ(tab->pluginRows()->rowCount(), 5);
    EXPECT_EQ(tab->pluginRows()->data(tab->pluginRows()->index(0)), QStringLiteral("甲插件"));
    EXPECT_EQ(tab->pluginRows()->checkStateAt(2), Qt::Unchecked);
    EXPECT_EQ(tab->pluginRows()->checkStateAt(0), Qt::Checked);
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Unchecked);

    tips.clear();
    pressToggle();
    EXPECT_TRUE(tab->btnUpdate()->isChecked());
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在下载文件 Foo/Foo.lua")));
    EXPECT_TRUE(tips.contains(QStringLiteral("正在解压文件 Bar/Bar.toc")));
    EXPECT_EQ(overlayText(), QStringLiteral("更新完成"));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_EQ(tab->updater(), nullptr);
    EXPECT_DOUBLE_EQ(tab->progress()->doubleValue(), 0.0);

    EXPECT_EQ(installed("Foo/Foo.lua"), list[0].files[1].content);
    EXPECT_EQ(installed("Foo/libs/Lib.lua"), list[0].files[2].content);
    EXPECT_EQ(installed("Bar/Bar.toc"), list[1].files[0].content);
    EXPECT_EQ(installed("Foo/Foo.toc"), list[0].files[0].content);
    EXPECT_FALSE(exists("Ign"));
    EXPECT_FALSE(exists("Blank"));
    EXPECT_FALSE(QFile::exists(game + "/evil.lua"));
    EXPECT_FALSE(QFile::exists(dir.filePath("evil.lua")));

    // A second press scans again and finds nothing left.
    tips.clear();
    pressToggle();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("未检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("未检测到需要更新的文件！(1个插件被忽略更新)"));
    EXPECT_TRUE(sawTipStartingWith(QStringLiteral("正在扫描本地插件:")));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
    EXPECT_EQ(server.requestCount(bigfootsample::downloadPath("Foo", "Foo.lua")), 1);

    // Showing the tab again fetches nothing.
    selectTab();
    EXPECT_EQ(server.requestCount(QString::fromLatin1(bigfootsample::kListPath)), 1);
}

TEST_F(BigfootTabTest, ListOfOneAddOnWithOneFile)
{
    SampleAddOn solo;
    solo.name = QStringLiteral("Solo");
    solo.files = {{"Solo.toc", "solo"}};
    ASSERT_TRUE(bigfootsample::serve(server, {solo}));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 1 个文件需要更新！"));
    EXPECT_EQ(tab->pluginRows()->rowCount(), 1);
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Checked);
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Solo/Solo.toc"), QByteArray("solo"));
}

TEST_F(BigfootTabTest, ListDownloadFailureIsAskedAgainOnANewGameFolder)
{
    selectTab();  // nothing served: 404
    ASSERT_TRUE(waitForTip(BigfootViewController::kFetchFailedText));
    EXPECT_FALSE(tab->btnUpdate()->isEnabled());
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(tab->pluginRows()->rowCount(), 0);

    // A new game folder asks again, as a new showing does.
    ASSERT_TRUE(bigfootsample::serve(server, mainList()));
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 6 个文件需要更新！")));
    EXPECT_EQ(server.requestCount(QString::fromLatin1(bigfootsample::kListPath)), 2);
    EXPECT_TRUE(tab->btnUpdate()->isEnabled());
}

// The list (tens of megabytes when unzipped) is unzipped and parsed by a
// background job: the fetch counts as under way meanwhile (its text stays, a
// showing starts no second fetch), and a tab closed before the read ends is
// left alone.
TEST_F(BigfootTabTest, ListIsReadOffTheMainThread)
{
    testsupport::HeldReads reads;
    const QString listPath = QString::fromLatin1(bigfootsample::kListPath);
    ASSERT_TRUE(bigfootsample::serve(server, mainList()));
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 1; }));
    testsupport::runFor(50);
    EXPECT_EQ(tab->tip(), BigfootViewController::kFetchingText);
    EXPECT_TRUE(tab->isRequesting());
    EXPECT_FALSE(tab->fileList());
    showAgain();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(listPath), 1);

    reads.releaseAll();
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 6 个文件需要更新！")));
    EXPECT_EQ(tab->pluginRows()->rowCount(), 5);

    // Another window's tab, closed while its read is held.
    reads.holding = true;
    root.reset();
    tab = nullptr;
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 2; }));
    root.reset();
    tab = nullptr;
    reads.releaseAll();
    testsupport::runFor(100);
    EXPECT_EQ(server.requestCount(listPath), 2);
    EXPECT_EQ(reads.onMain, 0);
    EXPECT_EQ(reads.offMain, 2);
}

TEST_F(BigfootTabTest, TransferThatYieldsNoListIsAFailedFetch)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> body;
    } cases[] = {
        {"not a ZIP", QByteArray("<html><body>maintenance</body></html>")},
        {"no XML", bigfootsample::zipOf("filelist.xml", "\x01\x02 binary, no markup")},
        {"no model", bigfootsample::zipOf("filelist.xml", "<FileList><AddOn>only text</AddOn></FileList>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.body);
        root.reset();
        tab = nullptr;
        server.serve(QString::fromLatin1(bigfootsample::kListPath), *c.body);
        selectTab();
        ASSERT_TRUE(waitForTip(BigfootViewController::kFetchFailedText));
        testsupport::runFor(50);
        EXPECT_EQ(tab->tip(), BigfootViewController::kFetchFailedText);
        EXPECT_FALSE(sawTipStartingWith(QStringLiteral("正在扫描本地插件")));
        EXPECT_FALSE(tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(tab->fileList());
    }
}

TEST_F(BigfootTabTest, OneFileAnswered404FailsTheRunAndIsListedOnce)
{
    auto list = mainList();
    list[0].files[1].served = false;  // Foo/Foo.lua: 404
    ASSERT_TRUE(bigfootsample::serve(server, list));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 6 个")));
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新失败！")));
    ASSERT_EQ(presenter.alerts.size(), 1);
    const platform::AlertSpec& alert = presenter.alerts.first().alert;
    EXPECT_EQ(alert.messageText, QStringLiteral("提示"));
    EXPECT_EQ(alert.informativeText.count(QStringLiteral("Foo/Foo.lua")), 1);
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Foo/Foo.lua 文件下载失败!")));
    EXPECT_EQ(alert.informativeText.count(QStringLiteral("文件下载失败!")), 1);
    EXPECT_FALSE(exists("Foo/Foo.lua"));
    EXPECT_EQ(installed("Bar/Bar.toc"), list[1].files[0].content);
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(tab->updater(), nullptr);
}

TEST_F(BigfootRunTest, ToggleOffCancelsTheRun)
{
    const auto list = mainList();
    const QString held = startRunHeldAtBar(list);
    ASSERT_FALSE(held.isEmpty());

    // Code that turns the toggle off cancels nothing.
    tab->btnUpdate()->setChecked(false);
    testsupport::runFor(50);
    EXPECT_TRUE(tab->isRunStarted());
    tab->btnUpdate()->setChecked(true);

    pressToggle();  // the user turns it off
    EXPECT_EQ(tab->tip(), QStringLiteral("更新失败！"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().alert.informativeText, QStringLiteral("更新操作被取消"));
    EXPECT_FALSE(tab->btnUpdate()->isChecked());
    EXPECT_EQ(tab->updater(), nullptr);
    server.release(held);
    testsupport::runFor(100);
    EXPECT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(tab->tip(), QStringLiteral("更新失败！"));
}

TEST_F(BigfootTabTest, SelectAllBoxAndRowBoxesDriveTheIgnoreList)
{
    auto list = mainList();
    SampleAddOn nameless;
    nameless.attributes = {{"Title-zhCN", "无名"}};
    nameless.files = {{"x.lua", "x"}};
    list.append(nameless);
    ASSERT_TRUE(bigfootsample::serve(server, list));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 6 个文件需要更新！"));  // Ign counts now
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Checked);
    ASSERT_TRUE(tab->updater());

    // Unticking puts every named add-on on the ignore list and drops the run.
    QTest::mouseClick(tab->selectAll()->box(), Qt::LeftButton);
    EXPECT_EQ(delegate->ignorePlugins(), (QStringList{"Foo", "Bar", "Ign", "Blank", "Evil"}));
    EXPECT_EQ(tab->updater(), nullptr);
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Unchecked);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(tab->pluginRows()->checkStateAt(row), Qt::Unchecked) << row;
    pressToggle();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("未检测到")));
    EXPECT_EQ(tab->tip(), QStringLiteral("未检测到需要更新的文件！(5个插件被忽略更新)"));

    // Ticking one row's box takes its name off the list; the select-all box
    // stays off while others are ignored.
    QListView* table = tab->pluginTable();
    table->resize(600, 800);
    const QModelIndex first = tab->pluginRows()->index(1);
    const QRect rowRect = table->visualRect(first);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, WowBoxPluginItemCell::checkBoxRect(rowRect).center());
    EXPECT_EQ(delegate->ignorePlugins(), (QStringList{"Foo", "Ign", "Blank", "Evil"}));
    EXPECT_EQ(tab->pluginRows()->checkStateAt(1), Qt::Checked);
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Unchecked);

    // The box of the add-on without a name does nothing.
    const QRect namelessRect = table->visualRect(tab->pluginRows()->index(5));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, WowBoxPluginItemCell::checkBoxRect(namelessRect).center());
    EXPECT_EQ(delegate->ignorePlugins(), (QStringList{"Foo", "Ign", "Blank", "Evil"}));

    // A click on the title ticks the select-all box: nothing is ignored.
    QTest::mouseClick(tab->selectAll()->label(), Qt::LeftButton);
    EXPECT_TRUE(delegate->ignorePlugins().isEmpty());
    EXPECT_EQ(tab->selectAll()->checkState(), Qt::Checked);
    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Ign/Ign.lua"), QByteArray("ign lua"));
    EXPECT_FALSE(exists("x.lua"));
}

TEST_F(BigfootTabTest, GamePathChangeDropsThePreparedRun)
{
    const auto list = mainList();
    ASSERT_TRUE(bigfootsample::serve(server, list));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到 6 个")));
    ASSERT_TRUE(tab->updater());

    // A new game folder where Foo is complete and Bar is missing.
    const QString oldAddons = addons();
    useGameFolder("Other");  // Foo and Ign up to date, Bar missing
    installUpToDate(list[0]);
    installUpToDate(list[2]);
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    EXPECT_EQ(tab->updater(), nullptr);
    EXPECT_EQ(server.requestCount(QString::fromLatin1(bigfootsample::kListPath)), 1);
    // The new folder is compared at once.
    ASSERT_TRUE(waitForTip(QStringLiteral("检测到 1 个文件需要更新！")));

    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Bar/Bar.toc"), list[1].files[0].content);
    EXPECT_FALSE(QFile::exists(oldAddons + "/Bar/Bar.toc"));
    EXPECT_FALSE(QFile::exists(oldAddons + "/Foo/Foo.lua"));
}

TEST_F(BigfootTabTest, GamePathChangeDuringTheScanRescansTheNewFolder)
{
    const auto list = mainList();
    ASSERT_TRUE(bigfootsample::serve(server, list));
    const QString oldAddons = addons();
    for (int i = 0; i < 20; ++i)
        install(QStringLiteral("Old%1/file.lua").arg(i), "x");
    bool switched = false;
    selectTab();
    // While the old folder is being scanned, the game folder changes to one
    // where only Bar is missing.
    QObject::connect(tab, &tabs::FileListTabController::tipChanged, tab, [&](const QString& text) {
        if (switched || !text.startsWith(QStringLiteral("正在扫描本地插件:")))
            return;
        switched = true;
        useGameFolder("Other");  // Foo and Ign up to date, Bar missing
    installUpToDate(list[0]);
    installUpToDate(list[2]);
        platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    });
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    EXPECT_TRUE(switched);
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 1 个文件需要更新！"));
    testsupport::runFor(50);
    EXPECT_EQ(tab->tip(), QStringLiteral("检测到 1 个文件需要更新！"));
    ASSERT_TRUE(delegate->localPluginFileAttributes());
    EXPECT_FALSE(delegate->localPluginFileAttributes()->contains(QStringLiteral("Old0")));

    pressToggle();
    ASSERT_TRUE(waitForTip(QStringLiteral("更新完成！")));
    EXPECT_EQ(installed("Bar/Bar.toc"), list[1].files[0].content);
    EXPECT_FALSE(QFile::exists(oldAddons + "/Bar/Bar.toc"));
}
