#include "MoguTabFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QTest>

#include <atomic>

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DoubleProgressBar.h"
#include "support/HeldReads.h"
#include "support/PrivateHome.h"

using namespace mogutest;

// Other programs' tests clearing their caches never touch the Mogu work folder.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

namespace {

// The log lines written while a block runs.
QStringList logOf(const std::function<void()>& block)
{
    static QStringList* lines = nullptr;
    QStringList written;
    lines = &written;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines->append(text); });
    block();
    qInstallMessageHandler(previous);
    lines = nullptr;
    return written;
}

const QList<Entry> kCachedEntries = {
    {QStringLiteral("甲插件 Foo"), QStringLiteral("1.0"), QStringLiteral("Foo"), QStringLiteral("plug/Foo.rar")},
    {QStringLiteral("Bar"), QStringLiteral("2.0"), QStringLiteral("Bar"), QStringLiteral("plug/Bar.rar")},
    {QStringLiteral("baz tools"), QStringLiteral("r7"), QStringLiteral("Baz"), QStringLiteral("plug/Baz.rar")},
};

TEST_F(MoguTabTest, CachedListOfTheCurrentVersionIsShownWithoutDownload)
{
    cacheList(QStringLiteral("V2015.03.01"), kCachedEntries);
    serveInfo("Soft=3.1\r\nPlug=v2015.03.01\r\nOther=x");
    ASSERT_TRUE(QDir().mkpath(addon("Foo")));
    ASSERT_TRUE(writeFile(addon("Bar"), "a plain file counts as an item"));

    selectTab();
    ASSERT_TRUE(tab);
    EXPECT_TRUE(shownNames().isEmpty());  // the cached list waits for the version text
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(server.requestCount(kListPath), 0);
    EXPECT_EQ(tab->fileMd5s(),
              (QStringList{QStringLiteral("Soft=3.1"), QStringLiteral("Plug=v2015.03.01"), QStringLiteral("Other=x")}));
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("甲插件 Foo"), QStringLiteral("Bar"), QStringLiteral("baz tools")}));
    ASSERT_TRUE(tab->localPlugins());
    EXPECT_TRUE(tab->localPlugins()->contains(QStringLiteral("Foo")));

    // Rows: name, version without prefix, the toggle on for what is in AddOns.
    PluginCell* foo = rowOf(QStringLiteral("甲插件 Foo"));
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->ver()->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(foo->button()->isChecked());
    EXPECT_TRUE(rowOf(QStringLiteral("Bar"))->button()->isChecked());
    PluginCell* baz = rowOf(QStringLiteral("baz tools"));
    EXPECT_FALSE(baz->button()->isChecked());
    // The hint names the button the user presses.
    EXPECT_TRUE(tab->tip().contains(QStringLiteral("点击“%1”").arg(baz->button()->text()))) << tab->tip().toStdString();
    EXPECT_EQ(tab->heightOfRow(tab->pluginTable(), 0), 60.0);
    EXPECT_EQ(foo->height(), 60);

    // Asked once per run; the marks follow AddOns each time the tab is
    // shown again (installed from another tab meanwhile) and when the game
    // folder changes.
    ASSERT_TRUE(QDir().mkpath(addon("Baz")));
    selectTab();
    EXPECT_TRUE(entryNamed(QStringLiteral("baz tools"))->installed);
    EXPECT_TRUE(rowOf(QStringLiteral("baz tools"))->button()->isChecked());
    useGameFolder(QStringLiteral("Other"));
    ASSERT_TRUE(QDir().mkpath(addon("Bar")));
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    EXPECT_FALSE(entryNamed(QStringLiteral("甲插件 Foo"))->installed);
    EXPECT_TRUE(entryNamed(QStringLiteral("Bar"))->installed);
    EXPECT_FALSE(rowOf(QStringLiteral("baz tools"))->button()->isChecked());
    EXPECT_EQ(tab->localPlugins(), QStringList{QStringLiteral("Bar")});
    testsupport::runFor(100);
    EXPECT_EQ(server.requestCount(kInfoPath), 1);
    EXPECT_EQ(server.requestCount(kListPath), 0);
}

// The lists, cached or downloaded, are read off the main thread (a list may
// be tens of megabytes); the version check waits for the cached one.
TEST_F(MoguTabTest, ListsAreReadOffTheMainThread)
{
    std::atomic<int> onMain{0};
    std::atomic<int> offMain{0};
    std::atomic<bool> holding{true};
    QSemaphore release;
    // Bounded, so that a read on the main thread fails the test instead of hanging it.
    MoguViewController::setJobGateForTesting([&] {
        ++(platform::isMainThread() ? onMain : offMain);
        if (holding)
            release.tryAcquire(1, 5000);
    });
    cacheList(QStringLiteral("1"), kCachedEntries);
    serveInfo("Plug=1");
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return onMain + offMain > 0; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.requestCount(kInfoPath) == 1; }));
    testsupport::runFor(50);
    EXPECT_TRUE(shownNames().isEmpty());
    holding = false;
    release.release();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(shownNames().size(), kCachedEntries.size());
    EXPECT_EQ(server.requestCount(kListPath), 0);

    root.reset();
    tab = nullptr;
    serveInfo("Plug=2");
    serveList(QStringLiteral("2"), kCachedEntries.mid(1));
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(shownNames().size(), kCachedEntries.size() - 1);
    EXPECT_EQ(onMain, 0);
    EXPECT_EQ(offMain, 3);  // the cached list twice, the downloaded one once
}

// The version text is decoded and split off the main thread too (a reply may
// be tens of megabytes); until it is read the fetch is under way.
TEST_F(MoguTabTest, TheVersionTextIsReadOffTheMainThread)
{
    testsupport::HeldReads reads;
    cacheList(QStringLiteral("1"), kCachedEntries);
    serveInfo("Plug=1");
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 1; }));
    testsupport::runFor(50);
    EXPECT_TRUE(shownNames().isEmpty());
    selectTab();
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(kInfoPath), 1);

    reads.releaseAll();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(shownNames().size(), kCachedEntries.size());
    ASSERT_TRUE(tab->fileMd5s());
    EXPECT_EQ(*tab->fileMd5s(), QStringList{QStringLiteral("Plug=1")});

    // A tab gone while its read is held is left alone.
    reads.holding = true;
    root.reset();
    tab = nullptr;
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return reads.reads() == 2; }));
    root.reset();
    tab = nullptr;
    reads.releaseAll();
    testsupport::runFor(100);
    EXPECT_EQ(reads.onMain, 0);
    EXPECT_EQ(reads.offMain, 2);
}

TEST_F(MoguTabTest, NewVersionDownloadsTheListOverTheCachedCopy)
{
    cacheList(QStringLiteral("1"), {{QStringLiteral("Old"), QStringLiteral("0.1"), QStringLiteral("Old"), QStringLiteral("old.rar")}});
    serveInfo("Plug=2\r\n");
    const QList<Entry> fresh = {
        {QStringLiteral("Foo"), QStringLiteral("1.1"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")},
        {QStringLiteral("New"), QStringLiteral("1.0"), QStringLiteral("New"), QStringLiteral("New.rar")},
    };
    serveList(QStringLiteral("2"), fresh);
    ASSERT_TRUE(QDir().mkpath(addon("Foo")));

    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_TRUE(tips.contains(QStringLiteral("获取插件列表...")));
    EXPECT_EQ(server.requestCount(kListPath), 1);
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("Foo"), QStringLiteral("New")}));
    EXPECT_TRUE(entryNamed(QStringLiteral("Foo"))->installed);
    EXPECT_FALSE(entryNamed(QStringLiteral("New"))->installed);
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), listXml(QStringLiteral("2"), archiveBase(), fresh));
    EXPECT_FALSE(QFile::exists(MoguViewController::pluginListPath() + QStringLiteral(".download")));
    EXPECT_DOUBLE_EQ(tab->progress()->doubleValue(), 1.0);
}

// A version text that does not arrive, or names no list, reads as a failure;
// the next showing (or game-folder change) asks again and goes on from there.
TEST_F(MoguTabTest, FailedVersionTextIsShownAndAskedAgain)
{
    struct Case {
        const char* name;
        std::function<void(MoguTabTest&)> serve;
    };
    const Case cases[] = {
        {"error page", [](MoguTabTest& t) { t.server.serve(kInfoPath, "Plug=1\r\n", {.status = 404, .contentType = "text/plain"}); }},
        {"lower-case version line", [](MoguTabTest& t) { t.serveInfo("plug=1\r\n"); }},
        {"connection closed early", [](MoguTabTest& t) { t.server.serve(kInfoPath, "Plug=1\r\n", {.closeAfterBytes = 3}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.reset();
        tab = nullptr;
        c.serve(*this);
        const int before = server.requestCount(kInfoPath);
        cacheList(QStringLiteral("1"), kCachedEntries);
        selectTab();
        ASSERT_TRUE(waitForTip(QStringLiteral("获取插件列表版本失败！")));
        EXPECT_EQ(server.requestCount(kInfoPath), before + 1);
        EXPECT_TRUE(shownNames().isEmpty());

        // Asked again on the next showing; a fetch under way is not started twice.
        serveInfo("Plug=1");
        selectTab();
        selectTab();
        ASSERT_TRUE(waitForTip(shownTip()));
        EXPECT_EQ(server.requestCount(kInfoPath), before + 2);
        EXPECT_EQ(shownNames().size(), kCachedEntries.size());
    }
    EXPECT_EQ(server.requestCount(kListPath), 0);

    // The game-folder change asks again too.
    root.reset();
    tab = nullptr;
    server.serve(kInfoPath, "gone", {.status = 503});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("获取插件列表版本失败！")));
    serveInfo("Plug=1");
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    ASSERT_TRUE(waitForTip(shownTip()));
}

// No service address: the status line names the setting and its file, and
// every showing says it again without asking anything.
TEST_F(MoguTabTest, UnconfiguredServiceIsNamed)
{
    BuildSettings none;
    BuildConfig::setCurrent(none);
    const int before = server.requestCount(kInfoPath);
    const QString text = BuildConfig::notConfiguredText(QStringLiteral("Mogu服务"), "moguBaseUrl");
    EXPECT_EQ(text, QStringLiteral("未配置Mogu服务地址（%1 中的 moguBaseUrl）")
                        .arg(QDir::toNativeSeparators(BuildConfig::configurationFilePath())));
    const QStringList log = logOf([&] { selectTab(); });
    EXPECT_EQ(tab->tip(), text);
    EXPECT_TRUE(log.contains(BuildConfig::notConfiguredLogText(QStringLiteral("Mogu服务"), "moguBaseUrl"))) << log.join(u'\n').toStdString();
    tab->setTip(QString());
    selectTab();
    EXPECT_EQ(tab->tip(), text);
    testsupport::runFor(50);
    EXPECT_EQ(server.requestCount(kInfoPath), before);
}

TEST_F(MoguTabTest, FailedListDownloadKeepsTheCachedCopy)
{
    cacheList(QStringLiteral("1"), kCachedEntries);
    const QByteArray cached = readFile(MoguViewController::pluginListPath());
    serveInfo("Plug=2");
    server.serve(kListPath, "gone", {.status = 404});
    ASSERT_TRUE(QDir().mkpath(addon("Foo")));

    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("获取插件列表失败！")));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cached);

    // A search still shows the cached list, none marked installed.
    tab->searchField()->setText(QStringLiteral("ba"));
    emit tab->searchField()->returnPressed();
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("Bar"), QStringLiteral("baz tools")}));
    EXPECT_FALSE(rowOf(QStringLiteral("Bar"))->button()->isChecked());
    EXPECT_FALSE(entryNamed(QStringLiteral("甲插件 Foo"))->installed);
    EXPECT_EQ(server.requestCount(kListPath), 1);

    // The next showing asks again, and shows the list once it comes.
    serveList(QStringLiteral("2"), kCachedEntries);
    tab->searchField()->clear();
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(server.requestCount(kInfoPath), 2);
    EXPECT_EQ(server.requestCount(kListPath), 2);
    EXPECT_TRUE(entryNamed(QStringLiteral("甲插件 Foo"))->installed);
    EXPECT_TRUE(rowOf(QStringLiteral("甲插件 Foo"))->button()->isChecked());
}

// A search before the first display shows the cached entries unmarked; the
// display then marks them and keeps the search.
TEST_F(MoguTabTest, SearchBeforeTheFirstDisplay)
{
    cacheList(QStringLiteral("1"), kCachedEntries);
    server.serve(kInfoPath, "Plug=1", {.contentType = "text/plain", .hold = true});
    ASSERT_TRUE(writeFile(addon("Bar/Bar.toc"), "bar"));
    selectTab();
    ASSERT_TRUE(server.waitForHeld(kInfoPath, 1));
    ASSERT_TRUE(testsupport::runUntil([&] { return tab->pluginList() != nullptr; }));

    tab->searchField()->setText(QStringLiteral("BA"));
    emit tab->searchField()->returnPressed();
    EXPECT_EQ(shownNames().join(u'|'), QStringLiteral("Bar|baz tools"));
    EXPECT_FALSE(rowOf(QStringLiteral("Bar"))->button()->isChecked());

    server.release(kInfoPath);
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(shownNames().join(u'|'), QStringLiteral("Bar|baz tools"));
    EXPECT_TRUE(entryNamed(QStringLiteral("Bar"))->installed);
    EXPECT_TRUE(rowOf(QStringLiteral("Bar"))->button()->isChecked());
    EXPECT_EQ(server.requestCount(kListPath), 0);
}

// A downloaded list that is no list is a failed fetch: shown, not cached,
// asked again on the next showing.
TEST_F(MoguTabTest, ListThatIsNoListIsAFailureAndIsNotCached)
{
    cacheList(QStringLiteral("1"), kCachedEntries);
    const QByteArray cached = readFile(MoguViewController::pluginListPath());
    serveInfo("Plug=2");
    server.serve(kListPath, "<html><body><h1>Server busy</h1></body></html>", {.contentType = "text/html"});

    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("获取插件列表失败！")));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cached);
    EXPECT_FALSE(QFile::exists(MoguViewController::pluginListPath() + QStringLiteral(".download")));
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.requestCount(kListPath) == 2; }));
}

// A list that stops part way (its root has a version, some entries came) is
// no list: not shown, not cached as current. One cached so before is
// fetched anew.
TEST_F(MoguTabTest, ListThatStopsPartWayIsNeverCurrent)
{
    const QByteArray whole = listXml(QStringLiteral("2"), archiveBase(), kCachedEntries);
    const QByteArray truncated = whole.left(whole.lastIndexOf("<P "));
    cacheList(QStringLiteral("1"), kCachedEntries);
    const QByteArray cached = readFile(MoguViewController::pluginListPath());
    serveInfo("Plug=2");
    server.serve(kListPath, truncated, {.contentType = "text/xml"});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("获取插件列表失败！")));
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), cached);
    EXPECT_TRUE(shownNames().isEmpty());

    root.reset();
    tab = nullptr;
    ASSERT_TRUE(writeFile(MoguViewController::pluginListPath(), truncated));
    server.serve(kListPath, whole, {.contentType = "text/xml"});
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    EXPECT_EQ(server.requestCount(kListPath), 2);
    EXPECT_EQ(shownNames().size(), kCachedEntries.size());
    EXPECT_EQ(readFile(MoguViewController::pluginListPath()), whole);
}

TEST_F(MoguTabTest, KeywordSearch)
{
    cacheList(QStringLiteral("1"), kCachedEntries
                                       + QList<Entry>{{QString(), QStringLiteral("1"), QStringLiteral("Nameless"), QStringLiteral("n.rar")}});
    serveInfo("Plug=1");
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));

    struct Case {
        QString keyword;
        QStringList names;
    };
    const QStringList all = {QStringLiteral("甲插件 Foo"), QStringLiteral("Bar"), QStringLiteral("baz tools"), QString()};
    const Case cases[] = {
        {QStringLiteral("BA"), {QStringLiteral("Bar"), QStringLiteral("baz tools")}},
        {QStringLiteral("甲"), {QStringLiteral("甲插件 Foo")}},
        {QStringLiteral("   "), all},
        {QString(), all},
        {QStringLiteral(" tools"), {QStringLiteral("baz tools")}},
        {QStringLiteral(" bar"), {}},
        {QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        // As the user types: the field's action on every edit.
        tab->searchField()->clear();
        tab->searchField()->setFocus();
        if (c.keyword.isEmpty())
            emit tab->searchField()->returnPressed();
        else
            for (const QChar ch : c.keyword)
                QTest::sendKeyEvent(QTest::Click, tab->searchField(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        EXPECT_EQ(shownNames().join(u'|'), c.names.join(u'|'));
        EXPECT_EQ(tab->pluginTable()->numberOfRows(), c.names.size());
    }
}

} // namespace
