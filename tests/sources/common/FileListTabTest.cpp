// The file-list tab pattern as the WowBox and BigFoot tabs share it: each
// test runs for both sources (typed tests), with both tabs in the main window
// against one local service that serves both.
#include <QCheckBox>
#include <QListView>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <chrono>
#include <functional>

#include "WowBoxSample.h"
#include "engine/FileUpdater.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/ShownText.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sample/BigFootSample.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/common/SelectAllBox.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "sources/wowbox/WowBoxViewController.h"
#include "shell/ui/QuitPolicy.h"
#include "support/PrivateHome.h"
#include "support/TabTestFixture.h"

// Runs in parallel and other programs' tests never share the tabs' caches.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

namespace {

using testsupport::TestHttpServer;

// Both samples list the add-ons Alpha, Beta and Ign (rows 0, 1 and 2), one
// file each, none of them installed.
struct WowBoxSource {
    using Controller = WowBoxViewController;
    static constexpr TabRegistry::Index kIndex = TabRegistry::WowBox;
    static constexpr TabRegistry::Index kOther = TabRegistry::BigFoot;
    static inline const QString kService = QStringLiteral("魔盒服务");
    static constexpr const char* kKey = "wowboxBaseUrl";

    static QString cache() { return AppDelegate::cachePath() + QStringLiteral("/Vovediz"); }
    static void clearAddress(BuildSettings& settings) { settings.wowboxBaseUrl.clear(); }
    static wowboxsample::File file(const char* name, const char* content) { return {name, content}; }
    static bool serve(TestHttpServer& server)
    {
        const QList<wowboxsample::Category> catalogue{
            {"界面", {{"甲", "Ann", "", "Alpha"}, {"乙", "Bo", "", "Beta"}, {"忽略", "Ivy", "", "Ign"}}}};
        return wowboxsample::serve(server, catalogue,
                                   {{"Alpha", {file("a.lua", "alpha")}},
                                    {"Beta", {file("b.lua", "beta")}},
                                    {"Ign", {file("i.lua", "ign")}}});
    }
    // Beta's download waits until released; its path.
    static QString holdBeta(TestHttpServer& server)
    {
        return wowboxsample::serveDownload(server, "Beta", file("b.lua", "beta"), true)
                   ? wowboxsample::downloadPath("Beta", "b.lua")
                   : QString();
    }
    // The documents in the order they are fetched, and the failure text of each.
    static QList<QPair<QString, QString>> documents()
    {
        return {{wowboxsample::kManifestPath, WowBoxViewController::kManifestFailedText},
                {wowboxsample::kCataloguePath, WowBoxViewController::kCatalogueFailedText},
                {wowboxsample::kCrcListPath, WowBoxViewController::kCrcListFailedText}};
    }
    // The first document answers once released.
    static void holdFirstDocument(TestHttpServer& server)
    {
        server.serve(wowboxsample::kManifestPath, wowboxsample::manifestJson(server),
                     {.contentType = "application/json", .hold = true});
    }
};

struct BigFootSource {
    using Controller = BigfootViewController;
    static constexpr TabRegistry::Index kIndex = TabRegistry::BigFoot;
    static constexpr TabRegistry::Index kOther = TabRegistry::WowBox;
    static inline const QString kService = QStringLiteral("大脚服务");
    static constexpr const char* kKey = "bigfootBaseUrl";

    static QString cache() { return AppDelegate::cachePath() + QStringLiteral("/BigFoot"); }
    static void clearAddress(BuildSettings& settings) { settings.bigfootBaseUrl.clear(); }
    static bigfootsample::SampleAddOn addOn(const char* name, const char* file, const char* content)
    {
        bigfootsample::SampleAddOn a;
        a.name = QString::fromLatin1(name);
        a.files = {{file, content}};
        return a;
    }
    static QList<bigfootsample::SampleAddOn> addOns()
    {
        return {addOn("Alpha", "a.lua", "alpha"), addOn("Beta", "b.lua", "beta"), addOn("Ign", "i.lua", "ign")};
    }
    static bool serve(TestHttpServer& server) { return bigfootsample::serve(server, addOns()); }
    static QString holdBeta(TestHttpServer& server)
    {
        const auto zip = bigfootsample::zipOf("b.lua", "beta");
        if (!zip)
            return QString();
        const QString path = bigfootsample::downloadPath("Beta", "b.lua");
        server.serve(path, *zip, {.hold = true});
        return path;
    }
    static QList<QPair<QString, QString>> documents()
    {
        return {{bigfootsample::kListPath, BigfootViewController::kFetchFailedText}};
    }
    static void holdFirstDocument(TestHttpServer& server)
    {
        const auto zip = bigfootsample::zipOf("filelist.xml", bigfootsample::fileListXml(addOns()));
        server.serve(bigfootsample::kListPath, zip.value_or(QByteArray()), {.hold = true});
    }
};

// Turns the event loop one pass at a time until the tab compares in slices
// (testsupport::runUntil may run many slices before it looks).
bool untilComparing(const tabs::FileListTabController* tab)
{
    QDeadlineTimer deadline(5000);
    while (!tab->isComparing()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

const QString kCompared = QStringLiteral("检测到 2 个文件需要更新！(1个插件被忽略更新)");
const QString kUpToDate = QStringLiteral("未检测到需要更新的文件！(1个插件被忽略更新)");
const QString kScanningHead = QStringLiteral("正在扫描本地插件:");

template <class Source>
class FileListTabPattern : public testsupport::TabTestFixture<typename Source::Controller> {
    using Base = testsupport::TabTestFixture<typename Source::Controller>;

protected:
    FileListTabPattern() : Base(Source::kIndex) {}

    void configure(BuildSettings& settings) const override
    {
        settings.wowboxBaseUrl = this->server.url(QString::fromLatin1(wowboxsample::kBasePath));
        settings.bigfootBaseUrl = this->server.url(QString::fromLatin1(bigfootsample::kBasePath));
    }
    QString cacheFolder() const override { return Source::cache(); }
    void registerTabs() override
    {
        Base::template registerTab<WowBoxViewController>(TabRegistry::WowBox);
        Base::template registerTab<BigfootViewController>(TabRegistry::BigFoot);
    }
    void tipShown(const QString& text) override
    {
        Base::tipShown(text);
        values.append(this->tab && this->tab->progress() ? this->tab->progress()->doubleValue() : -1.0);
    }
    void SetUp() override
    {
        Base::SetUp();
        QDir(WowBoxSource::cache()).removeRecursively();
        QDir(BigFootSource::cache()).removeRecursively();
    }
    void TearDown() override
    {
        Base::TearDown();
        QDir(WowBoxSource::cache()).removeRecursively();
        tabs::FileListTabController::setScanStatusInterval(std::chrono::milliseconds(16));
        tabs::FileListTabController::setComparisonSliceSteps(std::nullopt);
    }

    // Both services served, Ign ignored, this tab shown until compared.
    void showCompared()
    {
        ASSERT_TRUE(WowBoxSource::serve(this->server));
        ASSERT_TRUE(BigFootSource::serve(this->server));
        this->delegate->addIgnorePlugin(QStringLiteral("Ign"));
        ASSERT_TRUE(this->selectTab());
        ASSERT_TRUE(this->waitForTip(kCompared));
    }
    // The same, until the tab compares in slices of one step.
    void showComparingInSlices()
    {
        tabs::FileListTabController::setComparisonSliceSteps(1);
        ASSERT_TRUE(WowBoxSource::serve(this->server));
        ASSERT_TRUE(BigFootSource::serve(this->server));
        this->delegate->addIgnorePlugin(QStringLiteral("Ign"));
        ASSERT_TRUE(this->selectTab());
        ASSERT_TRUE(untilComparing(this->tab));
    }
    // From the start in a fresh folder "Game": Alpha and Beta installed, Ign
    // ignored, this tab shown until compared (nothing to update); then Alpha
    // removed, so that a press scans and compares again, and finds it.
    void startUpToDateThenRemoveAlpha()
    {
        this->useGameFolder(QStringLiteral("Game"));
        startOver();
        this->install("Alpha/a.lua", "alpha");
        this->install("Beta/b.lua", "beta");
        ASSERT_TRUE(WowBoxSource::serve(this->server));
        ASSERT_TRUE(BigFootSource::serve(this->server));
        this->delegate->addIgnorePlugin(QStringLiteral("Ign"));
        ASSERT_TRUE(this->selectTab());
        ASSERT_TRUE(this->waitForTip(kUpToDate));
        ASSERT_TRUE(QFile::remove(this->addon(QStringLiteral("Alpha/a.lua"))));
    }
    // A fresh main window, ignore list, AddOns folder and cache.
    void startOver()
    {
        this->root.reset();
        this->tab = nullptr;
        this->tips.clear();
        values.clear();
        this->delegate->removeIgnorePlugins(this->delegate->ignorePlugins());
        QDir(this->addons()).removeRecursively();
        QDir().mkpath(this->addons());
        QDir(Source::cache()).removeRecursively();
        this->presenter.alerts.clear();
    }
    // The update run started, waiting on Beta's download; its path.
    QString startRunHeldAtBeta()
    {
        const QString held = Source::holdBeta(this->server);
        if (held.isEmpty())
            return held;
        pressToggle();
        return this->server.waitForHeld(held, 1) ? held : QString();
    }
    void pressToggle() { this->tab->btnUpdate()->click(); }
    // A click on the update box of a row of a tab's table.
    static void clickRowBox(tabs::FileListTabController* tab, QListView* table, int row)
    {
        table->resize(600, 800);
        const QRect rect = table->visualRect(tab->pluginRows()->index(row));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, WowBoxPluginItemCell::checkBoxRect(rect).center());
    }
    static QListView* tableOf(tabs::FileListTabController* tab)
    {
        if (auto* wowbox = qobject_cast<WowBoxViewController*>(tab))
            return wowbox->pluginTable();
        return qobject_cast<BigfootViewController*>(tab)->pluginTable();
    }
    tabs::FileListTabController* otherTab() const
    {
        return qobject_cast<tabs::FileListTabController*>(this->root->existingControllerAtIndex(Source::kOther));
    }
    int requests(const QString& path) const { return this->server.requestCount(path); }

    QList<double> values;  // the bar's value at each status text of `tips`
};

struct SourceNames {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, WowBoxSource> ? "WowBox" : "BigFoot";
    }
};

using Sources = ::testing::Types<WowBoxSource, BigFootSource>;
TYPED_TEST_SUITE(FileListTabPattern, Sources, SourceNames);

// Records the log lines written meanwhile.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TYPED_TEST(FileListTabPattern, IgnoreChangesLetARunningRunFinishAndApplyToTheNextComparison)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        QString nextComparison;  // after the run, with Alpha and Beta installed
    } cases[] = {
        {"a row box unticked", [&] { this->clickRowBox(this->tab, this->tableOf(this->tab), 1); },
         "未检测到需要更新的文件！(2个插件被忽略更新)"},
        {"a row box ticked", [&] { this->clickRowBox(this->tab, this->tableOf(this->tab), 2); },
         "检测到 1 个文件需要更新！"},
        {"the select-all box ticked", [&] { QTest::mouseClick(this->tab->selectAll()->box(), Qt::LeftButton); },
         "检测到 1 个文件需要更新！"},
        {"the select-all box unticked",
         [&] {
             QTest::mouseClick(this->tab->selectAll()->box(), Qt::LeftButton);
             QTest::mouseClick(this->tab->selectAll()->box(), Qt::LeftButton);
         },
         "未检测到需要更新的文件！(3个插件被忽略更新)"},
        {"a name of no list ignored elsewhere", [&] { this->delegate->addIgnorePlugin(QStringLiteral("Elsewhere")); },
         "未检测到需要更新的文件！(1个插件被忽略更新)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->startOver();
        this->showCompared();
        const QString held = this->startRunHeldAtBeta();
        ASSERT_FALSE(held.isEmpty());

        c.change();
        EXPECT_TRUE(this->tab->isRunStarted());
        EXPECT_TRUE(this->tab->btnUpdate()->isChecked());
        this->server.release(held, 1);
        ASSERT_TRUE(this->waitForTip(QStringLiteral("更新完成！")));
        EXPECT_FALSE(this->tips.contains(QStringLiteral("更新操作被取消")));
        EXPECT_TRUE(this->presenter.alerts.isEmpty());
        EXPECT_EQ(this->installed("Alpha/a.lua"), QByteArray("alpha"));
        EXPECT_EQ(this->installed("Beta/b.lua"), QByteArray("beta"));

        // A comparison that finds files goes straight on to their update:
        // what it showed is in the recorded tips, not always the last one.
        const qsizetype before = this->tips.size();
        this->pressToggle();
        EXPECT_TRUE(testsupport::runUntil([&] { return this->tips.mid(before).contains(c.nextComparison); }))
            << this->tips.mid(before).join(QLatin1Char('|')).toStdString();
    }
}

TYPED_TEST(FileListTabPattern, ARowTickedInTheOtherTabLetsThisRunFinish)
{
    this->showCompared();
    // The other tab shown and compared, then this one's update started.
    this->root->radioGroup()->button(TypeParam::kOther)->click();
    tabs::FileListTabController* other = this->otherTab();
    ASSERT_TRUE(other);
    ASSERT_TRUE(testsupport::runUntil([&] { return other->tip() == kCompared; }));
    this->selectTab();
    const QString held = this->startRunHeldAtBeta();
    ASSERT_FALSE(held.isEmpty());

    // In the other tab, the user ticks Ign's box: Ign leaves the shared list.
    this->root->radioGroup()->button(TypeParam::kOther)->click();
    this->clickRowBox(other, this->tableOf(other), 2);
    EXPECT_TRUE(this->delegate->ignorePlugins().isEmpty());
    EXPECT_TRUE(this->tab->isRunStarted());

    this->server.release(held, 1);
    ASSERT_TRUE(this->waitForTip(QStringLiteral("更新完成！")));
    EXPECT_FALSE(this->tips.contains(QStringLiteral("更新操作被取消")));
    EXPECT_TRUE(this->presenter.alerts.isEmpty());
    EXPECT_EQ(this->installed("Beta/b.lua"), QByteArray("beta"));
    // Ign counts from the next comparison on.
    this->selectTab();
    this->tips.clear();
    this->pressToggle();
    ASSERT_TRUE(testsupport::runUntil([&] { return this->tips.contains(QStringLiteral("更新完成！")); }));
    EXPECT_TRUE(this->tips.contains(QStringLiteral("检测到 1 个文件需要更新！")));
    EXPECT_EQ(this->installed("Ign/i.lua"), QByteArray("ign"));
}

TYPED_TEST(FileListTabPattern, AFailedFetchIsAskedAgainOnTheNextShowing)
{
    for (const auto& [path, failedText] : TypeParam::documents()) {
        SCOPED_TRACE(path.toStdString());
        this->startOver();
        ASSERT_TRUE(WowBoxSource::serve(this->server));
        ASSERT_TRUE(BigFootSource::serve(this->server));
        this->delegate->addIgnorePlugin(QStringLiteral("Ign"));
        this->server.serve(path, "busy", {.status = 503});
        const int before = this->requests(path);
        ASSERT_TRUE(this->selectTab());
        ASSERT_TRUE(this->waitForTip(failedText));
        EXPECT_FALSE(this->tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(this->tab->isRequesting());

        // The service is back: the next showing fetches and compares.
        ASSERT_TRUE(TypeParam::serve(this->server));
        this->showAgain();
        ASSERT_TRUE(this->waitForTip(kCompared));
        EXPECT_EQ(this->requests(path) - before, 2);
        EXPECT_TRUE(this->tab->btnUpdate()->isEnabled());
        // Fetched once for good.
        this->showAgain();
        testsupport::runFor(50);
        EXPECT_EQ(this->requests(path) - before, 2);
    }
}

TYPED_TEST(FileListTabPattern, AFetchUnderWayIsNeverStartedTwice)
{
    ASSERT_TRUE(WowBoxSource::serve(this->server));
    ASSERT_TRUE(BigFootSource::serve(this->server));
    TypeParam::holdFirstDocument(this->server);
    const QString first = TypeParam::documents().first().first;
    ASSERT_TRUE(this->selectTab());
    ASSERT_TRUE(this->server.waitForHeld(first, 1));
    EXPECT_TRUE(this->tab->isRequesting());
    EXPECT_FALSE(this->tab->btnUpdate()->isEnabled());

    // Shown again twice and a new game folder while the fetch waits.
    this->showAgain();
    this->showAgain();
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    testsupport::runFor(50);
    this->server.release(first, 1);
    ASSERT_TRUE(this->waitForTipStartingWith(QStringLiteral("检测到 3 个")));
    for (const auto& document : TypeParam::documents())
        EXPECT_EQ(this->requests(document.first), 1) << document.first.toStdString();
}

TYPED_TEST(FileListTabPattern, GameFolderChangeShowsTheNewFoldersState)
{
    this->showCompared();
    const int documents = this->requests(TypeParam::documents().first().first);

    // Ready: the new folder is scanned at once; Alpha is installed there.
    const QString other = this->useGameFolder(QStringLiteral("Other"));
    this->install("Alpha/a.lua", "alpha");
    this->tips.clear();
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    ASSERT_TRUE(this->waitForTip(QStringLiteral("检测到 1 个文件需要更新！(1个插件被忽略更新)")));
    EXPECT_TRUE(this->sawTipStartingWith(kScanningHead));
    EXPECT_TRUE(this->tab->btnUpdate()->isEnabled());
    EXPECT_EQ(this->requests(TypeParam::documents().first().first), documents);

    // Updating: the run finishes into its folder, then the new one is scanned.
    const QString held = this->startRunHeldAtBeta();
    ASSERT_FALSE(held.isEmpty());
    this->useGameFolder(QStringLiteral("Third"));
    platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
    EXPECT_TRUE(this->tab->isRunStarted());
    this->tips.clear();
    this->server.release(held, 1);
    ASSERT_TRUE(this->waitForTip(kCompared));
    EXPECT_TRUE(this->tips.contains(QStringLiteral("更新完成！")));
    EXPECT_TRUE(this->presenter.alerts.isEmpty());
    EXPECT_EQ(testsupport::readFile(other + "/Interface/AddOns/Beta/b.lua"), QByteArray("beta"));
    EXPECT_FALSE(this->exists("Beta"));
}

TYPED_TEST(FileListTabPattern, WithoutAServiceAddressTheStatusNamesTheSetting)
{
    ASSERT_TRUE(WowBoxSource::serve(this->server));
    ASSERT_TRUE(BigFootSource::serve(this->server));
    const BuildSettings configured = BuildConfig::current();
    BuildSettings missing = configured;
    TypeParam::clearAddress(missing);
    BuildConfig::setCurrent(missing);
    {
        LogCapture log;
        ASSERT_TRUE(this->selectTab());
        testsupport::runFor(50);
        EXPECT_EQ(this->tab->tip(), BuildConfig::notConfiguredText(TypeParam::kService, TypeParam::kKey));
        EXPECT_TRUE(LogCapture::lines().contains(BuildConfig::notConfiguredLogText(TypeParam::kService, TypeParam::kKey)))
            << LogCapture::lines().join('\n').toStdString();
    }
    EXPECT_FALSE(this->tab->btnUpdate()->isEnabled());
    EXPECT_EQ(this->requests(TypeParam::documents().first().first), 0);

    // Once configured, the next showing fetches.
    BuildConfig::setCurrent(configured);
    this->showAgain();
    ASSERT_TRUE(this->waitForTipStartingWith(QStringLiteral("检测到 3 个")));
}

// The status line is one line laid out at every step of a run: a path from
// a document may be of any length, and is cut.
TYPED_TEST(FileListTabPattern, StatusOfALongPathIsCut)
{
    ASSERT_TRUE(this->selectTab());
    const QString path = QStringLiteral("Deep/").repeated(100000) + QStringLiteral("File.lua");
    QStringList told;
    QObject::connect(this->tab, &tabs::FileListTabController::tipChanged, [&](const QString& text) { told.append(text); });
    this->tab->setProgressValue(10, tabs::FileListTabController::kStepFormat.arg(
                                        tabs::FileListTabController::kStepDownload, path));
    const QString full = QStringLiteral("正在下载文件 ") + path;
    const QString shown = full.left(platform::kMaxShownLineChars) + QChar(0x2026);
    EXPECT_EQ(this->tab->tip(), shown);
    EXPECT_EQ(this->tab->tipField()->text(), shown);
    EXPECT_EQ(told, QStringList{shown});
}

TYPED_TEST(FileListTabPattern, ScanStatusIsShownOncePerIntervalAndTheLastEntryAlways)
{
    for (int i = 0; i < 300; ++i)
        this->install(QStringLiteral("Many/f%1.lua").arg(i), "x");
    tabs::FileListTabController::setScanStatusInterval(std::chrono::hours(1));
    this->showCompared();
    QList<double> scanned;
    for (qsizetype i = 0; i < this->tips.size(); ++i)
        if (this->tips[i].startsWith(kScanningHead))
            scanned.append(this->values[i]);
    // The first entry at once, the last one at the end, none between.
    ASSERT_EQ(scanned.size(), 2);
    EXPECT_LT(scanned.first(), 1.0);
    EXPECT_GT(scanned.last(), 99.0);
}

// A comparison in slices (one step each here) ends as the whole one does,
// and what happens meanwhile waits for it or abandons it.
TYPED_TEST(FileListTabPattern, AComparisonInSlicesEndsAsTheWholeOne)
{
    const auto runFiles = [this] {
        QStringList paths;
        if (this->tab->updater())
            for (const auto& item : this->tab->updater()->files())
                paths.append(item->relativePath());
        return paths;
    };
    this->showCompared();
    const QStringList whole = runFiles();
    ASSERT_EQ(whole, (QStringList{QStringLiteral("Alpha/a.lua"), QStringLiteral("Beta/b.lua")}));

    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // once the comparison is under way
        QString status;
        QStringList run;  // the prepared run it leaves
    } cases[] = {
        {"nothing", [] {}, kCompared, whole},
        {"Beta ignored",
         [&] {
             this->delegate->addIgnorePlugin(QStringLiteral("Beta"));
             platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kIgnoreChangedNotification);
         },
         QStringLiteral("检测到 1 个文件需要更新！(2个插件被忽略更新)"), {QStringLiteral("Alpha/a.lua")}},
        {"the select-all box ticked", [&] { QTest::mouseClick(this->tab->selectAll()->box(), Qt::LeftButton); },
         QStringLiteral("检测到 3 个文件需要更新！"),
         {QStringLiteral("Alpha/a.lua"), QStringLiteral("Beta/b.lua"), QStringLiteral("Ign/i.lua")}},
        {"a new game folder with Alpha installed",
         [&] {
             this->useGameFolder(QStringLiteral("Other"));
             this->install("Alpha/a.lua", "alpha");
             platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
         },
         QStringLiteral("检测到 1 个文件需要更新！(1个插件被忽略更新)"), {QStringLiteral("Beta/b.lua")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->startOver();
        this->useGameFolder(QStringLiteral("Game"));
        ASSERT_NO_FATAL_FAILURE(this->showComparingInSlices());
        // The scan's end is shown, the list not yet compared; nothing may start.
        EXPECT_EQ(this->tab->tip(), tabs::FileListTabController::kScanEndedText);
        EXPECT_FALSE(this->tab->btnUpdate()->isEnabled());
        this->tips.clear();
        c.meanwhile();
        ASSERT_TRUE(this->waitForTip(c.status)) << this->tips.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(this->tab->isComparing());
        EXPECT_TRUE(this->tab->btnUpdate()->isEnabled());
        EXPECT_EQ(runFiles(), c.run);
        // The abandoned comparison never shows its counts.
        EXPECT_FALSE(c.status != kCompared && this->tips.contains(kCompared));
        EXPECT_FALSE(this->tab->isRunStarted());
    }
}

// A press while the list is compared in slices is kept until the comparison
// ends: the complete run starts then, never a partly filled one.
TYPED_TEST(FileListTabPattern, APressDuringAComparisonInSlicesWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(this->showComparingInSlices());
    this->tab->doUpdate();
    // The rest of the list (two add-ons, a step each) takes a turn of the
    // event loop each, the run waiting meanwhile.
    int turns = 0;
    while (this->tab->isComparing() && turns < 100) {
        EXPECT_FALSE(this->tab->isRunStarted());
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_EQ(turns, 2);
    ASSERT_TRUE(this->waitForTip(QStringLiteral("更新完成！")));
    EXPECT_TRUE(this->tips.contains(kCompared));
    EXPECT_EQ(this->installed("Alpha/a.lua"), QByteArray("alpha"));
    EXPECT_EQ(this->installed("Beta/b.lua"), QByteArray("beta"));
    EXPECT_FALSE(this->exists("Ign"));
    EXPECT_TRUE(this->presenter.alerts.isEmpty());
}

// The tab going away in the middle of a comparison leaves nothing behind
// that reaches it.
TYPED_TEST(FileListTabPattern, ATabGoneDuringAComparisonInSlicesIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(this->showComparingInSlices());
    QPointer<tabs::FileListTabController> gone(this->tab);
    this->root.reset();
    EXPECT_FALSE(gone);
    this->tab = nullptr;
    testsupport::runFor(50);
}

// An ignore change during a comparison in slices compares the same scan
// again, the toggle disabled meanwhile. A press that comes anyway waits for
// the end and a press off forgets it; a run cancelled before it started is
// never started. Nothing is left that never runs or ends: the next press
// updates and a game-folder change scans.
TYPED_TEST(FileListTabPattern, AnIgnoreChangeDuringAComparisonStrandsNoRun)
{
    const auto action = [this](bool on) {
        this->tab->btnUpdate()->setChecked(on);
        this->tab->onBtnAction(this->tab->btnUpdate());
    };
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool updates;  // the press stays and goes on to the update
    } cases[] = {
        {"the toggle clicked on and off", [&] { this->pressToggle(); this->pressToggle(); }, false},
        {"its action on and off", [&] { action(true); action(false); }, false},
        {"a press, and the run it waits for cancelled", [&] { action(true); this->tab->updater()->cancel(); }, true},
    };
    const QString counted = QStringLiteral("检测到 1 个文件需要更新！(2个插件被忽略更新)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        this->useGameFolder(QStringLiteral("Game"));
        this->startOver();
        ASSERT_NO_FATAL_FAILURE(this->showComparingInSlices());
        this->delegate->addIgnorePlugin(QStringLiteral("Beta"));
        ASSERT_TRUE(this->tab->isComparing());
        EXPECT_FALSE(this->tab->btnUpdate()->isEnabled());
        c.meanwhile();
        if (!c.updates) {
            ASSERT_TRUE(this->waitForTip(counted)) << this->tips.join(QLatin1Char('|')).toStdString();
            testsupport::runFor(50);
            EXPECT_FALSE(this->tab->isRunStarted());
            EXPECT_FALSE(this->tab->btnUpdate()->isChecked());
            EXPECT_TRUE(this->tab->btnUpdate()->isEnabled());
            this->pressToggle();
        }
        ASSERT_TRUE(this->waitForTip(QStringLiteral("更新完成！"))) << this->tips.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(this->presenter.alerts.isEmpty());
        EXPECT_EQ(this->installed("Alpha/a.lua"), QByteArray("alpha"));
        EXPECT_FALSE(this->exists("Beta"));

        this->useGameFolder(QStringLiteral("Other"));
        platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
        EXPECT_TRUE(this->waitForTip(counted));
    }
}

// A press is for the folder it was made in: a game-folder change during the
// scan or the comparison the press waits for forgets it, and the new folder
// is updated only after a press of its own.
TYPED_TEST(FileListTabPattern, APressIsForgottenOnAGameFolderChange)
{
    for (const bool inSlices : {false, true}) {
        SCOPED_TRACE(inSlices ? "during the comparison" : "during the scan");
        ASSERT_NO_FATAL_FAILURE(this->startUpToDateThenRemoveAlpha());
        tabs::FileListTabController::setComparisonSliceSteps(inSlices ? std::optional<qsizetype>(1) : std::nullopt);
        this->pressToggle();
        if (inSlices)
            ASSERT_TRUE(untilComparing(this->tab));
        else
            ASSERT_TRUE(this->tab->isScanning());

        const QString other = this->useGameFolder(inSlices ? QStringLiteral("Other B") : QStringLiteral("Other A"));
        this->tips.clear();
        platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification);
        ASSERT_TRUE(this->waitForTip(kCompared));
        testsupport::runFor(50);
        EXPECT_FALSE(this->tab->isRunStarted());
        EXPECT_FALSE(this->tab->btnUpdate()->isChecked());
        EXPECT_TRUE(this->tab->btnUpdate()->isEnabled());
        EXPECT_FALSE(this->tips.contains(QStringLiteral("更新完成！")));
        EXPECT_FALSE(this->exists("Alpha") || this->exists("Beta"));

        this->pressToggle();
        ASSERT_TRUE(this->waitForTip(QStringLiteral("更新完成！")));
        EXPECT_EQ(testsupport::readFile(other + "/Interface/AddOns/Alpha/a.lua"), QByteArray("alpha"));
        EXPECT_EQ(testsupport::readFile(other + "/Interface/AddOns/Beta/b.lua"), QByteArray("beta"));
    }
}

// Closing the window right after a press (here during the comparison in
// slices that follows the press's scan, when no download or job runs) ends
// the program only once the update has run, or once the comparison found
// nothing to do.
TYPED_TEST(FileListTabPattern, ClosingTheWindowAfterAPressWaitsForTheUpdate)
{
    for (const bool alphaMissing : {true, false}) {
        SCOPED_TRACE(alphaMissing ? "a file to update" : "nothing to update");
        ASSERT_NO_FATAL_FAILURE(this->startUpToDateThenRemoveAlpha());
        if (!alphaMissing)
            this->install("Alpha/a.lua", "alpha");
        ASSERT_TRUE(testsupport::runUntil([] { return platform::runningWorkCount() == 0; }));
        QStringList events;
        shell::QuitPolicy policy([&] { events.append(QStringLiteral("quit")); });
        QObject::connect(this->tab, &tabs::FileListTabController::tipChanged, &policy, [&](const QString& text) {
            if (text == QStringLiteral("更新完成！") || text == kUpToDate)
                events.append(text);
        });
        tabs::FileListTabController::setComparisonSliceSteps(1);
        this->pressToggle();
        ASSERT_TRUE(untilComparing(this->tab));

        this->root->window()->close();
        policy.lastWindowClosed();
        EXPECT_TRUE(policy.isWaitingForWork());
        ASSERT_TRUE(testsupport::runUntil([&] { return events.contains(QStringLiteral("quit")); }))
            << events.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(events, (QStringList{alphaMissing ? QStringLiteral("更新完成！") : kUpToDate, QStringLiteral("quit")}));
        EXPECT_EQ(this->installed("Alpha/a.lua"), QByteArray("alpha"));
    }
}
