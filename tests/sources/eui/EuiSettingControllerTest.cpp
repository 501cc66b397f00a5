/*
 * Drives the EUI settings window through its own widgets and checks what it stores, shows and
 * writes to disk. The fixture gives each test a local HTTP server for the font package and a shell
 * script in place of ping, so both answers are under the test's control. A test sets the answers,
 * opens the window, waits for the first latency figure, then acts and waits for a label or overlay
 * text to change. Results arrive through the event loop, so these waits must run it rather than
 * block. Font changes are judged by the files in the game's Fonts folder, the trash and the cache.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "shell/core/AppDelegate.h"
#include "sources/eui/EuiDefaults.h"
#include "sources/eui/EuiSettingController.h"
#include "sources/eui/EuiXml.h"
#include "sources/eui/QMPinger.h"
#include "UnwritableFolder.h"
#include "support/ArchiveBuilder.h"
#include "support/EventLoop.h"
#include "support/GameFolderTest.h"
#include "support/PrivateHome.h"
#include "support/RecordingPresenter.h"
#include "support/TestHttpServer.h"
#include "utility/ui/FlintwellColor.h"
#include "utility/ui/FlintwellOverlay.h"

using platform::ProgressOverlay;
using platform::UserDefaults;

namespace {

// Other test programs running at the same time never share the EUI cache.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

// The label text while a test is running. The waits below take any other text as the outcome, so
// it must match the window's wording exactly.
const QString kTesting = QStringLiteral("检测中...");

// The settings window over a description whose first two lines point at a
// server on 127.0.0.1 (as "127.0.0.1" and as "localhost"), with a game
// folder of its own and a stand-in ping tool that notes every run and
// answers from files the test writes.
class EuiSettingTest : public testsupport::GameFolderTest {
protected:
    // The base goes first because the script and its answer files are written into the inherited
    // folder. The tool and its default answer must be in place before a test opens the window,
    // since the first showing already runs a ping.
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // Some tests check which files are in the cache, so files from an earlier test must not be
        // there to satisfy them.
        QDir(EuiSettingController::tempPath()).removeRecursively();

        installPingTool();
        setPingAnswer("round-trip min/avg/max/stddev = 10.000/10.000/10.000/0.000 ms\n");

        xml = std::make_shared<EuiXml>();
        xml->Server = std::make_shared<EuiXml_Server>();
        // Addresses are made by plain joining, so the bases and folders end in a slash. The two
        // lines reach the same server but differ in host name, which lets the ping log tell which
        // one was tested. No third server is set, and tests that pick line index 2 rely on that.
        xml->Server->s1 = server.url(QStringLiteral("/line1/"));
        xml->Server->s2 = QStringLiteral("http://localhost:%1/line2/").arg(server.port());
        xml->AddOns = std::make_shared<EuiXml_AddOns>();
        xml->AddOns->devUrl = QStringLiteral("dev/");
        xml->AddOns->normalUrl = QStringLiteral("normal/");
        xml->AddOns->gfUrl = QStringLiteral("gf/");
        xml->AddOns->fontUrl = QStringLiteral("fonts/ARHei.zip");
    }

    // The order matters: the window goes first so that it starts nothing new, then running jobs
    // finish and their queued results are delivered. Only then are the tool override and the cache
    // removed, as a job still running could be using them.
    void TearDown() override
    {
        controller.reset();
        testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }, 10000);
        testsupport::drainEvents();
        QMPinger::setToolPathOverride(std::nullopt);
        QDir(EuiSettingController::tempPath()).removeRecursively();
        GameFolderTest::TearDown();
    }

    // ---- the stand-in ping tool
    void installPingTool()
    {
        const QString tool = dir.filePath(QStringLiteral("ping"));
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray d = dir.path().toUtf8();
        // The run is logged before anything else, so a run that is slow or refused still counts.
        // An empty delay file means no sleep. Arguments without a separate "--" end the script
        // with status 64 and no output; otherwise it prints the answer file and exits with the
        // number in the status file.
        f.write("#!/bin/sh\n"
                "printf '%s\\n' \"$*\" >> '" + d + "/pings.log'\n"
                "[ -s '" + d + "/delay' ] && sleep \"$(cat '" + d + "/delay')\"\n"
                "case \" $* \" in *' -- '*) ;; *) exit 64 ;; esac\n"
                "cat '" + d + "/answer'\n"
                "exit \"$(cat '" + d + "/status')\"\n");
        // Closing flushes the buffered script to disk before anything can run it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QMPinger::setToolPathOverride(tool);
    }
    // The script reads these files on each run, so a call changes later runs without reinstalling
    // the tool. The delay is text handed to sleep, in seconds: "0.3" holds the answer back for 300
    // ms.
    void setPingAnswer(const QByteArray& output, int status = 0, const QByteArray& delay = "")
    {
        testsupport::writeBytes(dir.filePath(QStringLiteral("answer")), output);
        testsupport::writeBytes(dir.filePath(QStringLiteral("status")), QByteArray::number(status));
        testsupport::writeBytes(dir.filePath(QStringLiteral("delay")), delay);
    }
    // The hosts of the tool's runs so far ("" for a run without a host).
    QStringList pingedHosts() const
    {
        QStringList hosts;
        const QString log = QString::fromUtf8(testsupport::readBytes(dir.filePath(QStringLiteral("pings.log"))));
        // Each run appends one line. The log ends in a newline, which would otherwise count as one
        // more run.
        for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList args = line.split(QLatin1Char(' '));
            // The host is the word right after "--", so a line ending in "-- localhost" yields
            // localhost. The bounds check covers a "--" with nothing after it.
            const qsizetype dash = args.indexOf(QStringLiteral("--"));
            hosts << (dash >= 0 && dash + 1 < args.size() ? args[dash + 1] : QString());
        }
        return hosts;
    }

    // ---- the window
    EuiSettingController* open()
    {
        // The new window is built before the assignment destroys the old one. Tests that need the
        // old one gone first reset the controller themselves. The returned pointer stays owned by
        // the fixture.
        controller = std::make_unique<EuiSettingController>(xml);
        controller->showWindow();
        return controller.get();
    }
    bool waitForPingResult(int timeoutMs = 5000)
    {
        // Returns at once if no test is running, so call it only after something has set the
        // testing text.
        return testsupport::runUntil([&] { return controller->ping()->text() != kTesting; }, timeoutMs);
    }
    QColor pingColour() { return controller->ping()->palette().color(QPalette::WindowText); }
    QString overlayText()
    {
        // No overlay gives an empty string, so waitForTip simply keeps waiting through a gap
        // between two overlays.
        const auto* overlay = ProgressOverlay::overlayForView(controller->view());
        return overlay ? overlay->labelText() : QString();
    }
    bool waitForTip(const QString& text)
    {
        return testsupport::runUntil([&] { return overlayText() == text; });
    }
    void choose(QComboBox* list, int index)
    {
        // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so it is
        // sent by hand once the new index is in place. Tests that call setCurrentIndex alone move
        // the list without starting a ping.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    // ---- folders
    QString fonts() const { return game + QStringLiteral("/Fonts"); }
    QString fontsTrash() const { return game + QStringLiteral("/Interface/AddOns_QuillmoorTrash/Fonts"); }
    static QString cacheFile(const QString& name) { return EuiSettingController::tempPath() + QLatin1Char('/') + name; }
    QByteArray zipOf(const testsupport::ArchiveBuilder& builder)
    {
        // The same file is rewritten on each call, which is fine because the bytes are read back
        // before returning. EXPECT is used since ASSERT cannot return from a function that has a
        // value to give.
        const QString path = dir.filePath(QStringLiteral("made.zip"));
        EXPECT_TRUE(builder.write(path));
        return testsupport::readBytes(path);
    }
    // The user ticks (on) or clears the box.
    void clickFontsTo(bool on)
    {
        // click() flips the box, so it is first set to the opposite state. With the box already
        // ticked, clickFontsTo(true) clears it and the click ticks it again, which asks for an
        // install over existing fonts. A disabled box ignores click(), so any earlier install must
        // have ended.
        controller->btnFonts()->setChecked(!on);
        controller->btnFonts()->click();
    }

    // Members are destroyed in reverse order, so the server and the description outlive the
    // controller that uses them.
    testsupport::TestHttpServer server;
    std::shared_ptr<EuiXml> xml;
    std::unique_ptr<EuiSettingController> controller;
};

// Latency colours: green below 50 ms, orange from 50 ms to just under 100 ms, red from 100 ms up
// and for a line that cannot be reached.
const QColor kGreen = Flintwell::colorWithRGBValue(0x00AD5F);
const QColor kOrange = QColor::fromRgbF(1, 0.5, 0);
const QColor kRed = QColor::fromRgbF(1, 0, 0);

} // namespace

TEST_F(EuiSettingTest, ChoicesAreStoredAsIntegersAndAnnounced)
{
    QObject observer;
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&observer, eui::kEuiSettingChangedNotification,
                                                              [&](const platform::Notification&) { ++notices; });
    open();
    // The first showing has started a test of its own; it must end first, or its figure could be
    // mistaken for the effect of a later choice.
    ASSERT_TRUE(waitForPingResult());
    EXPECT_EQ(pingedHosts(), QStringList{"127.0.0.1"});
    EXPECT_EQ(controller->ping()->text(), QStringLiteral("10.00 ms"));

    // The edition: stored and announced; the line's host is not tested again.
    choose(controller->edition(), 2);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(controller->ping()->text(), QStringLiteral("10.00 ms"));
    // Absence can only be checked after a while: a ping started by mistake gets 150 ms to write
    // its log line.
    testsupport::runFor(150);
    EXPECT_EQ(pingedHosts().size(), 1);

    // A line: stored, announced and tested.
    choose(controller->line(), 1);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(controller->ping()->text(), kTesting);
    ASSERT_TRUE(waitForPingResult());
    EXPECT_EQ(pingedHosts(), (QStringList{"127.0.0.1", "localhost"}));

    // Typed integers that survive a restart of the store.
    store.restart();
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The type is checked apart from the number, so a choice kept as some other type fails even if
    // it reads back as 1.
    EXPECT_EQ(defaults.objectForKey(eui::kEuiLineKey).typeId(), QMetaType::LongLong);
    EXPECT_EQ(defaults.integerForKey(eui::kEuiLineKey), 1);
    EXPECT_EQ(defaults.integerForKey(eui::kEuiEditionKey), 2);

    // No selection stores -1: no line, no host, so it reads as unreachable
    // at once and the tool does not run.
    choose(controller->line(), -1);
    EXPECT_EQ(defaults.integerForKey(eui::kEuiLineKey), -1);
    EXPECT_EQ(controller->ping()->text(), QStringLiteral("不通"));
    EXPECT_EQ(pingColour(), kRed);
    EXPECT_TRUE(ProgressOverlay::allOverlaysForView(controller->view()).isEmpty());
    testsupport::runFor(150);
    EXPECT_EQ(pingedHosts().size(), 2);

    // Any other sender stores nothing but still announces.
    controller->onBtnAction(controller->btnFonts());
    // Four notices in all: the edition, the second line, the cleared line and this direct call.
    EXPECT_EQ(notices, 4);
    EXPECT_EQ(defaults.integerForKey(eui::kEuiEditionKey), 2);
}

TEST_F(EuiSettingTest, AddressesFollowTheListsAndTheWindowOpensOnTheStoredChoices)
{
    // Stored before the window opens, because the lists take their selection from the store at
    // that point.
    UserDefaults::standardUserDefaults().setInteger(1, eui::kEuiLineKey);
    UserDefaults::standardUserDefaults().setInteger(1, eui::kEuiEditionKey);
    open();
    EXPECT_EQ(controller->line()->currentIndex(), 1);
    EXPECT_EQ(controller->edition()->currentIndex(), 1);
    ASSERT_TRUE(waitForPingResult());
    EXPECT_EQ(pingedHosts(), QStringList{"localhost"});

    const QString s1 = *xml->Server->s1;
    const QString s2 = *xml->Server->s2;
    const struct {
        int line, edition;
        std::optional<QString> server, url, font;
    } cases[] = {
        {0, 0, s1, s1 + "dev/", s1 + "fonts/ARHei.zip"},
        {1, 1, s2, s2 + "normal/", s2 + "fonts/ARHei.zip"},
        {0, 2, s1, s1, s1 + "fonts/ARHei.zip"},   // no PTR folder: the line base alone
        {0, -1, s1, s1 + "gf/", s1 + "fonts/ARHei.zip"},  // no edition: the further one
        {2, 0, std::nullopt, std::nullopt, std::nullopt},  // no third server
        {-1, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << "/" << c.edition);
        // The lists are moved without activated, so the store still holds 1 and 1; the addresses
        // must follow what the lists show.
        controller->line()->setCurrentIndex(c.line);
        controller->edition()->setCurrentIndex(c.edition);
        EXPECT_EQ(controller->currentServer(), c.server);
        EXPECT_EQ(controller->currentUrl(), c.url);
        EXPECT_EQ(controller->curFontUrl(), c.font);
    }
    // A font entry that is present but empty counts as no entry, rather than giving the bare line
    // address.
    xml->AddOns->fontUrl = QString();
    controller->line()->setCurrentIndex(0);
    EXPECT_EQ(controller->curFontUrl(), std::nullopt);

    // A stored line beyond the list opens on no line, and a line the
    // description names no server for has no host: neither is tested.
    for (const int stored : {7, 2}) {
        SCOPED_TRACE(stored);
        controller.reset();
        UserDefaults::standardUserDefaults().setInteger(stored, eui::kEuiLineKey);
        open();
        EXPECT_EQ(controller->line()->currentIndex(), stored < controller->line()->count() ? stored : -1);
        EXPECT_EQ(controller->ping()->text(), QStringLiteral("不通"));
        EXPECT_EQ(pingColour(), kRed);
    }
    testsupport::runFor(150);
    // The single entry dates from the first opening; neither the list moves nor the two later
    // windows added one.
    EXPECT_EQ(pingedHosts(), QStringList{"localhost"});
}

TEST_F(EuiSettingTest, LatencyFiguresAndTheirColours)
{
    open();
    // The real result must be in before figures are fed by hand, or it could overwrite one of
    // them.
    ASSERT_TRUE(waitForPingResult());
    // The values sit on both sides of each limit: 0.04999 s is still green and 0.05 s already
    // orange; 0.09999 s is orange and 0.1 s red. Zero is a valid, fast answer, while a negative
    // value means no answer.
    const struct {
        double seconds;
        const char* text;
        QColor colour;
    } cases[] = {
        {0.04999, "49.99 ms", kGreen}, {0.05, "50.00 ms", kOrange}, {0.09999, "99.99 ms", kOrange},
        {0.1, "100.00 ms", kRed},      {0.0, "0.00 ms", kGreen},    {-1, "不通", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Put up first so that the empty list below proves the result took it down. Events are
        // drained before that check because the removal may be finished by the event loop.
        Flintwell::showProgressOverlay(controller->view());
        controller->showPingResult(c.seconds);
        EXPECT_EQ(controller->ping()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(pingColour(), c.colour);
        testsupport::drainEvents();
        EXPECT_TRUE(ProgressOverlay::allOverlaysForView(controller->view()).isEmpty());
    }
}

TEST_F(EuiSettingTest, TheFirstShowingTestsTheLineAndChecksTheFontsReopeningDoesNeither)
{
    // The 0.3 s delay keeps the test running long enough to look at the busy state. The average,
    // 24.146, is shown rounded to two decimals as 24.15 ms.
    setPingAnswer("PING 127.0.0.1\nround-trip min/avg/max/stddev = 24.146/24.146/24.146/0.000 ms\n", 0, "0.3");
    QDir().mkpath(fonts());
    // The window becomes a child of this object and is deleted with it at the end of the test. The
    // fixture's controller stays null here, so the helpers that read it cannot be used and the
    // waits are written out.
    QObject owner;
    auto* c = EuiSettingController::showWithEuixml(xml, &owner);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->parent(), &owner);
    EXPECT_EQ(c->xml(), xml);
    EXPECT_TRUE(c->isWindowVisible());
    EXPECT_TRUE(c->btnFonts()->isChecked());
    // While the tool runs: the testing text over a busy overlay.
    EXPECT_EQ(c->ping()->text(), kTesting);
    ASSERT_NE(ProgressOverlay::overlayForView(c->view()), nullptr);
    EXPECT_EQ(ProgressOverlay::overlayForView(c->view())->mode(), ProgressOverlay::Mode::Busy);

    ASSERT_TRUE(testsupport::runUntil([&] { return c->ping()->text() != kTesting; }));
    EXPECT_EQ(c->ping()->text(), QStringLiteral("24.15 ms"));
    EXPECT_EQ(c->ping()->palette().color(QPalette::WindowText), kGreen);
    testsupport::drainEvents();
    EXPECT_TRUE(ProgressOverlay::allOverlaysForView(c->view()).isEmpty());

    // Closed and shown again: same figure, same box, no new test.
    QDir(fonts()).removeRecursively();
    c->close();
    c->showWindow();
    testsupport::runFor(100);
    EXPECT_EQ(c->ping()->text(), QStringLiteral("24.15 ms"));
    EXPECT_TRUE(c->btnFonts()->isChecked());
    EXPECT_EQ(pingedHosts().size(), 1);

    // A tool that reports no reply shows the line as unreachable.
    setPingAnswer("", 2);
    // Index 0 is already selected, but activated still counts as a choice and starts a new test.
    choose(c->line(), 0);
    ASSERT_TRUE(testsupport::runUntil([&] { return c->ping()->text() != kTesting; }));
    EXPECT_EQ(c->ping()->text(), QStringLiteral("不通"));
    EXPECT_EQ(c->ping()->palette().color(QPalette::WindowText), kRed);
}

TEST_F(EuiSettingTest, PingsTheLoopbackLineWithTheSystemTool)
{
    // Undoes the override from SetUp, and must come before the window opens because opening runs
    // the ping.
    QMPinger::setToolPathOverride(std::nullopt);
    ASSERT_TRUE(QMPinger::defaultToolPath());  // iputils-ping, from scripts/setup
    open();
    // A real tool can take longer than the script, hence the wider limit. Green below also demands
    // a loopback answer under 50 ms.
    ASSERT_TRUE(waitForPingResult(15000));
    EXPECT_TRUE(controller->ping()->text().endsWith(QStringLiteral(" ms")));
    EXPECT_EQ(pingColour(), kGreen);
}

TEST_F(EuiSettingTest, InstallsTheFirstEntryUnderTheNineFontNames)
{
    // The length is given explicitly: 11 characters of text and two control bytes make 13.
    const QByteArray font("font bytes \x01\x02", 13);
    // The reply is held back until release(), which freezes the download so its overlay can be
    // examined. The second entry has other content, so the comparison of all nine files would show
    // if it had been used.
    server.serve(QStringLiteral("/line1/fonts/ARHei.zip"),
                 zipOf(testsupport::ArchiveBuilder().file("ARHei.ttf", font).file("second.ttf", "x")),
                 {.hold = true});
    open();
    ASSERT_TRUE(waitForPingResult());
    EXPECT_FALSE(controller->btnFonts()->isChecked());

    clickFontsTo(true);
    // Downloading: a determinate overlay whose progress follows the download.
    ProgressOverlay* overlay = ProgressOverlay::overlayForView(controller->view());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::Determinate);
    EXPECT_EQ(overlay->labelText(), QStringLiteral("下载中"));
    ASSERT_TRUE(server.waitForHeld(QStringLiteral("/line1/fonts/ARHei.zip"), 1));
    testsupport::drainEvents();
    // One install at a time: the box waits for the outcome.
    EXPECT_FALSE(controller->btnFonts()->isEnabled());
    // Progress is the value divided by the maximum: 0.25 of 1.0 gives 0.25, and 1.0 of 2.0 gives
    // 0.5. The maximum returns to 1.0 before the real download goes on.
    controller->setDoubleValue(0.25);
    EXPECT_FLOAT_EQ(overlay->progress(), 0.25f);
    controller->setMaxValue(2.0);
    controller->setDoubleValue(1.0);
    EXPECT_FLOAT_EQ(overlay->progress(), 0.5f);
    controller->setMaxValue(1.0);

    server.release(QStringLiteral("/line1/fonts/ARHei.zip"));
    ASSERT_TRUE(waitForTip(QStringLiteral("安装成功")));
    EXPECT_TRUE(controller->btnFonts()->isChecked());
    EXPECT_TRUE(controller->btnFonts()->isEnabled());
    const QStringList names = QDir(fonts()).entryList(QDir::Files, QDir::Name);
    // The count rules out extra files and the loop rules out missing or differing ones; together
    // they prove one font was copied under exactly the listed names.
    EXPECT_EQ(names.size(), 9);
    for (const QString& name : EuiSettingController::fontFileNames())
        EXPECT_EQ(testsupport::readBytes(fonts() + QLatin1Char('/') + name), font) << name.toStdString();
    EXPECT_EQ(EuiSettingController::fontFileNames().first(), QStringLiteral("ZYKai_T.ttf"));
    // The package and the unpacked font stay in the cache.
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("ARHei.zipx"))));
    EXPECT_EQ(testsupport::readBytes(cacheFile(QStringLiteral("ARHei.ttf"))), font);
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

TEST_F(EuiSettingTest, InstallingBesideExistingFontsKeepsThem)
{
    QDir().mkpath(fonts());
    testsupport::writeBytes(fonts() + QStringLiteral("/ARIALN.ttf"), "mine");
    // The entry sits in a folder and has a name of its own. Only its being the first file matters
    // for the install, while the cache keeps the path from the archive.
    server.serve(QStringLiteral("/line1/fonts/ARHei.zip"),
                 zipOf(testsupport::ArchiveBuilder().file("fonts/Any Name.ttf", "eui")));
    open();
    ASSERT_TRUE(waitForPingResult());
    EXPECT_TRUE(controller->btnFonts()->isChecked());
    clickFontsTo(true);
    ASSERT_TRUE(waitForTip(QStringLiteral("安装成功")));
    EXPECT_EQ(testsupport::readBytes(fonts() + QStringLiteral("/ARIALN.ttf")), "mine");
    EXPECT_EQ(testsupport::readBytes(fonts() + QStringLiteral("/ZYHei.ttf")), "eui");
    EXPECT_EQ(testsupport::readBytes(cacheFile(QStringLiteral("fonts/Any Name.ttf"))), "eui");
}

TEST_F(EuiSettingTest, FailedInstallsLeaveTheFontsAloneAndTheBoxOff)
{
    const QString path = QStringLiteral("/line1/fonts/ARHei.zip");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* tip;
    };
    const Case cases[] = {
        {"not found", [&] { server.serve(path, "missing", {.status = 404}); }, "下载失败"},
        {"no font package named",
         [&] {
             // A good package is served, so the failure can only come from the missing font entry.
             server.serve(path, zipOf(testsupport::ArchiveBuilder().file("a.ttf", "a")));
             xml->AddOns->fontUrl.reset();
         },
         "下载失败"},
        {"a line without server",
         [&] {
             xml->AddOns->fontUrl = QStringLiteral("fonts/ARHei.zip");
             controller->line()->setCurrentIndex(2);
         },
         "下载失败"},
        {"an error page",
         [&] {
             controller->line()->setCurrentIndex(0);
             // The download itself succeeds here; the failure comes later, when the page turns out
             // not to be an archive.
             server.serve(path, "<html>busy</html>", {.contentType = "text/html"});
         },
         "解压失败"},
        {"an entry that climbs out",
         [&] { server.serve(path, zipOf(testsupport::ArchiveBuilder().file("../escaped.ttf", "e"))); },
         "解压失败"},
        {"a folder first", [&] { server.serve(path, zipOf(testsupport::ArchiveBuilder().folder("dir/"))); },
         "解压失败"},
        {"an entry over the size cap",
         [&] {
             // 5000 bytes against a cap of 1000.
             server.serve(path, zipOf(testsupport::ArchiveBuilder().file("big.ttf", QByteArray(5000, 'f'))));
             platform::ArchiveReader::setMaxEntrySize(1000);
         },
         "解压失败"},
    };
    open();
    ASSERT_TRUE(waitForPingResult());
    QDir().mkpath(EuiSettingController::tempPath());
    // An unrelated file in the cache, checked at the end to show that failed installs do not clear
    // the folder.
    ASSERT_TRUE(testsupport::writeBytes(cacheFile(QStringLiteral("keep.txt")), "kept"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        clickFontsTo(true);
        const bool ended = waitForTip(QString::fromUtf8(c.tip));
        // Put back before the assertion, which may leave the test early. The setter is static, so
        // the small cap would carry over into later tests.
        platform::ArchiveReader::setMaxEntrySize(0);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(controller->btnFonts()->isChecked());
        EXPECT_TRUE(controller->btnFonts()->isEnabled());
        EXPECT_FALSE(QFile::exists(fonts()));
        // Let the tip go before the next case.
        ASSERT_TRUE(testsupport::runUntil([&] {
            const auto* tip = ProgressOverlay::overlayForView(controller->view());
            return !tip || tip->isFinished();
        }));
    }
    EXPECT_EQ(testsupport::readBytes(cacheFile(QStringLiteral("keep.txt"))), "kept");
    // An entry named "../escaped.ttf" would land one level above the folder it is unpacked in.
    EXPECT_FALSE(QFile::exists(AppDelegate::cachePath() + QStringLiteral("/escaped.ttf")));
}

TEST_F(EuiSettingTest, RemovalMovesTheFontsToTheTrashReplacingAnEarlierCopy)
{
    QDir().mkpath(fonts());
    testsupport::writeBytes(fonts() + QStringLiteral("/ZYHei.ttf"), "second");
    QDir().mkpath(fontsTrash());
    // A file only the earlier copy has: it must be gone afterwards, which tells replacing the copy
    // from merging into it.
    testsupport::writeBytes(fontsTrash() + QStringLiteral("/old.ttf"), "first");
    open();
    ASSERT_TRUE(waitForPingResult());
    ASSERT_TRUE(controller->btnFonts()->isChecked());

    controller->btnFonts()->click();
    ASSERT_TRUE(waitForTip(QStringLiteral("卸载成功")));
    EXPECT_FALSE(controller->btnFonts()->isChecked());
    EXPECT_FALSE(QFile::exists(fonts()));
    EXPECT_EQ(testsupport::readBytes(fontsTrash() + QStringLiteral("/ZYHei.ttf")), "second");
    EXPECT_FALSE(QFile::exists(fontsTrash() + QStringLiteral("/old.ttf")));
    // Nothing is left beside it in the trash.
    EXPECT_EQ(QDir(fontsTrash() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Fonts"});
}

TEST_F(EuiSettingTest, FailedRemovalKeepsTheEarlierTrashCopyAndTheBoxFollowsTheFonts)
{
    QDir().mkpath(fontsTrash());
    testsupport::writeBytes(fontsTrash() + QStringLiteral("/old.ttf"), "first");
    open();
    ASSERT_TRUE(waitForPingResult());
    EXPECT_FALSE(controller->btnFonts()->isChecked());

    // The helper ticks the box and clicks it off again, so a removal is requested although there
    // is nothing to remove.
    clickFontsTo(false);  // no Fonts folder to move
    ASSERT_TRUE(waitForTip(QStringLiteral("卸载失败")));
    EXPECT_FALSE(controller->btnFonts()->isChecked());
    EXPECT_EQ(testsupport::readBytes(fontsTrash() + QStringLiteral("/old.ttf")), "first");
    EXPECT_EQ(QDir(fontsTrash() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Fonts"});

    // A Fonts folder that cannot go to the trash stays, and so does the box.
    QDir().mkpath(fonts());
    const QString trash = QFileInfo(fontsTrash()).path();
    ASSERT_TRUE(QDir(trash).removeRecursively());
    // A plain file now has the trash folder's name, so no folder can be made beneath it and the
    // move must fail.
    ASSERT_TRUE(testsupport::writeBytes(trash, "in the way"));
    // The second failure shows the same text as the first, so the first tip has to be gone before
    // the next click.
    ASSERT_TRUE(testsupport::runUntil([&] {
        const auto* tip = ProgressOverlay::overlayForView(controller->view());
        return !tip || tip->isFinished();
    }));
    clickFontsTo(false);
    ASSERT_TRUE(waitForTip(QStringLiteral("卸载失败")));
    // The click cleared the box, but the folder is still there, so the box is ticked again after
    // the failure.
    EXPECT_TRUE(controller->btnFonts()->isChecked());
    EXPECT_TRUE(QFileInfo(fonts()).isDir());
}

TEST_F(EuiSettingTest, AFontThatCannotBeCopiedIsNoSuccess)
{
    server.serve(QStringLiteral("/line1/fonts/ARHei.zip"),
                 zipOf(testsupport::ArchiveBuilder().file("ARHei.ttf", "eui font")));
    // The folder has to exist before it can be locked, and it also makes the box open ticked.
    QDir().mkpath(fonts());
    open();
    ASSERT_TRUE(waitForPingResult());
    {
        // The lock is tied to this block, so it covers the install and ends before the folder is
        // inspected and cleaned up.
        const euitest::UnwritableFolder locked(fonts());
        clickFontsTo(true);
        ASSERT_TRUE(waitForTip(QStringLiteral("安装失败")));
    }
    EXPECT_TRUE(QDir(fonts()).isEmpty());
    // The folder is there, empty as it was: the box says so.
    EXPECT_TRUE(controller->btnFonts()->isChecked());
    EXPECT_TRUE(controller->btnFonts()->isEnabled());
}

TEST_F(EuiSettingTest, TheFontPackageIsUnpackedOffTheMainThread)
{
    open();
    ASSERT_TRUE(waitForPingResult());
    const QString archive = cacheFile(EuiSettingController::fontPackageName());
    // SetUp removed the cache folder, and no download runs here to create it again.
    QDir().mkpath(EuiSettingController::tempPath());
    ASSERT_TRUE(testsupport::writeBytes(archive, zipOf(testsupport::ArchiveBuilder().file("ARHei.ttf", "font"))));
    QPointer<ProgressOverlay> overlay(Flintwell::showProgressOverlay(controller->view()));

    // Called directly with the package already in place, as if a download had just succeeded, so
    // only unpacking and copying are under test. The unpacking text seen right after the call
    // shows that the work had not been finished inside it.
    controller->fontDownloadEnded(nullptr, true, overlay, archive);
    // Back at once: the outcome comes through the event loop.
    EXPECT_EQ(overlayText(), QStringLiteral("解压..."));
    ASSERT_TRUE(waitForTip(QStringLiteral("安装成功")));
    EXPECT_EQ(testsupport::readBytes(fonts() + QStringLiteral("/ZYKai_C.ttf")), "font");
    EXPECT_TRUE(controller->btnFonts()->isChecked());
}

TEST_F(EuiSettingTest, TheControllerMayGoAwayDuringATestOrADownload)
{
    // During a test: the result finds no controller and is dropped.
    setPingAnswer("round-trip min/avg/max/stddev = 1/1/1/0 ms\n", 0, "0.3");
    open();
    EXPECT_EQ(controller->ping()->text(), kTesting);
    controller.reset();
    ASSERT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
    testsupport::drainEvents();

    // During a download: neither progress nor completion reaches it.
    setPingAnswer("round-trip min/avg/max/stddev = 1/1/1/0 ms\n");
    const QString path = QStringLiteral("/line1/fonts/ARHei.zip");
    server.serve(path, zipOf(testsupport::ArchiveBuilder().file("a.ttf", QByteArray(200000, 'a'))),
                 {.hold = true});
    open();
    ASSERT_TRUE(waitForPingResult());
    clickFontsTo(true);
    // The request must have reached the server before the controller goes, or there would be no
    // download in progress to interrupt.
    ASSERT_TRUE(server.waitForHeld(path, 1));
    controller.reset();
    server.release(path);
    ASSERT_TRUE(testsupport::runUntil([&] { return server.activeCount(path) == 0; }));
    // Extra time for a leftover callback to act; an install that went on regardless would create
    // the Fonts folder.
    testsupport::runFor(200);
    EXPECT_FALSE(QFile::exists(fonts()));
}
