/*
 * Checks how a ping result in seconds is obtained from an external command line tool, and when -1
 * is returned instead. Shell scripts replace the tool through a static path override, so exit
 * status, output and running time can be chosen; the last two tests use the system's own tool. The
 * override and the wait limit are shared by the whole process, so the fixture sets them per test
 * and puts them back afterwards. A script notes its arguments in a file, which also shows whether
 * it ran at all.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sources/eui/QMPinger.h"

namespace {

// Small shell scripts stand in for the ping tool: each prints a chosen
// output, notes its arguments one a line, and ends with a chosen status.
class FakePingTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QMPinger::setWaitLimitSeconds(5);
    }
    // Both settings are static and would reach the tests without the fixture, which expect the
    // system's tool and the usual limit.
    void TearDown() override
    {
        QMPinger::setToolPathOverride(std::nullopt);
        QMPinger::setWaitLimitSeconds(30);
    }

    // Installs a tool whose body is `script` (after the argument note).
    QString useTool(const QByteArray& script)
    {
        const QString path = dir.filePath(QStringLiteral("ping"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The arguments are noted before the body runs, so they are there even when the body fails
        // or hangs. Each run overwrites the note of the one before.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile().toUtf8() + "'\n");
        f.write(script);
        // Closing writes out the buffered script, which has to be complete on disk before the tool
        // is started.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QMPinger::setToolPathOverride(path);
        return path;
    }
    QString useToolPrinting(const QByteArray& output, int status = 0)
    {
        // The quoted 'EOF' keeps the shell from expanding anything in the output. The output has
        // to end with a newline, or the end mark would not stand on a line of its own.
        return useTool("cat <<'EOF'\n" + output + "EOF\nexit " + QByteArray::number(status) + "\n");
    }
    QString argsFile() const { return dir.filePath(QStringLiteral("args.txt")); }
    // The arguments the tool was given; nothing when it did not run.
    std::optional<QStringList> givenArguments() const
    {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList args = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // The note ends with a newline, so the split leaves an empty last piece: "-c\n1\n" gives
        // "-c", "1" and "".
        args.removeLast();
        return args;
    }

    QTemporaryDir dir;
};

const QByteArray kMacSummary = "PING 10.0.0.1 (10.0.0.1): 56 data bytes\n\n"
                               "--- 10.0.0.1 ping statistics ---\n"
                               "1 packets transmitted, 1 packets received, 0.0% packet loss\n"
                               "round-trip min/avg/max/stddev = 24.146/24.146/24.146/0.000 ms\n";

TEST_F(FakePingTool, ReadsTheMinimumOfTheSummaryAndPassesTheHostAfterDoubleDash)
{
    useToolPrinting(kMacSummary);
    auto pinger = QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"));
    // The figure is read as a float and then widened, so the expected value takes the same way.
    // Plain 0.024146 differs by more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(pinger->pingOnce(), double(24.146f) / 1000.0);

    QStringList expected{"-c", "1", "-q", "--", "127.0.0.1"};
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    // On these systems the tool also gets "-o", ahead of the other options.
    expected.prepend("-o");
#endif
    EXPECT_EQ(givenArguments(), expected);
}

TEST(QMPingerSummary, ReadsTheFirstNonZeroFigureOfTheFirstSummaryLine)
{
    // An empty `seconds` means that the output holds no usable figure. In the second case the
    // minimum is 0.000, so the next figure, 0.050 ms, counts and gives 0.00005 s.
    struct Case {
        const char* output;
        std::optional<double> seconds;
    } cases[] = {
        {"rtt min/avg/max/mdev = 0.024/0.031/0.040/0.003 ms\n", double(0.024f) / 1000},
        {"round-trip min/avg/max/stddev = 0.000/0.050/0.100/0.010 ms\n", double(0.050f) / 1000},
        {"round-trip min/avg/max/stddev = 7.5/8/9/1 ms\nround-trip min/avg/max/stddev = 1/1/1/0 ms\n",
         double(7.5f) / 1000},
        {"round-trip min/avg/max/stddev = 3.25/4/5/1 ms\r\n", double(3.25f) / 1000},
        // No summary, or a summary of zeros: nothing (the elapsed time counts).
        {"1 packets transmitted, 1 received\n", std::nullopt},
        {"round-trip min/avg/max/stddev = 0.000/0.000/0.000/0.000 ms\n", std::nullopt},
        {"garbage\x01 round-trip 5/5\n", std::nullopt},
        // Only a line that begins with the word counts; names never read as figures.
        {" round-trip min/avg/max/stddev = 5/5/5/0 ms\n", std::nullopt},
        {"round-trip nan/inf/-4 = 0x10\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto got = QMPinger::roundTripFromOutput(QString::fromUtf8(c.output));
        // Has to be an ASSERT: when only the result holds a value, the comparison below would read
        // an empty optional.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
}

TEST_F(FakePingTool, WithoutASummaryTheElapsedTimeIsTheResult)
{
    useTool("sleep 0.2\necho 'PING localhost: nothing to sum up'\nexit 0\n");
    auto pinger = QMPinger::pingerWithHost(QStringLiteral("localhost"));
    const double s = pinger->pingOnce();
    // The script sleeps for 0.2 s, so a shorter time would not have covered the whole run. The
    // upper bound leaves room for a slow start.
    EXPECT_GE(s, 0.2);
    EXPECT_LT(s, 3.0);
}

TEST_F(FakePingTool, FailuresGiveMinusOne)
{
    // A status other than 0 (no reply), whatever the output says.
    useToolPrinting(kMacSummary, 2);
    // The output holds a good summary, so only the exit status can be the reason for -1.
    EXPECT_EQ(QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"))->pingOnce(), -1);

    // A missing host: the tool runs with the options only.
    useToolPrinting("usage\n", 64);
    EXPECT_EQ(QMPinger::pingerWithHost(std::nullopt)->pingOnce(), -1);
    ASSERT_TRUE(givenArguments());
    // With no host the "--" is left out too, which makes "-q" the last argument.
    EXPECT_EQ(givenArguments()->last(), QStringLiteral("-q"));

    // A tool that cannot be run at all.
    QMPinger::setToolPathOverride(dir.filePath(QStringLiteral("no-such-tool")));
    EXPECT_EQ(QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"))->pingOnce(), -1);
}

TEST_F(FakePingTool, HostsThatAreNoPlainNameNeverReachTheTool)
{
    // This tool would succeed for any host, so -1 below can only mean that the host was refused
    // beforehand.
    useToolPrinting(kMacSummary);
    for (const char* host : {"-f", "--flood", "", "a b", "a;b", "$(id)", "host/x", "ho\nst", "例子.cn", "a'b"}) {
        SCOPED_TRACE(host);
        // Removes the note of an earlier run, so that a missing file proves this host did not
        // start the tool.
        QFile::remove(argsFile());
        EXPECT_EQ(QMPinger::pingerWithHost(QString::fromUtf8(host))->pingOnce(), -1);
        EXPECT_FALSE(givenArguments());
    }
    for (const char* host : {"localhost", "eui.example-line.cn", "127.0.0.1", "::1", "xn--fsqu00a.cn"})
        EXPECT_TRUE(QMPinger::isAcceptableHost(QString::fromUtf8(host))) << host;
}

TEST_F(FakePingTool, AToolThatHangsIsStoppedAtTheWaitLimit)
{
    QMPinger::setWaitLimitSeconds(0.3);
    // The background sleep inherits the script's output and keeps it open. Stopping only the shell
    // and then reading to the end would still take up to 20 s.
    useTool("sleep 20 &\nwait\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"))->pingOnce(), -1);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(FakePingTool, ALargeOutputDoesNotBlockTheTool)
{
    // More than a pipe holds before the summary.
    useTool("i=0; while [ $i -lt 3000 ]; do echo 'PING line padding padding padding padding'; i=$((i+1)); done\n"
            "echo 'round-trip min/avg/max/stddev = 1.5/2/3/0 ms'\n");
    // The 3000 lines of 42 bytes make 126,000 bytes, more than the 65,536 a Linux pipe holds by
    // default. The output has to be read while the tool runs, or the tool would block before its
    // summary.
    EXPECT_DOUBLE_EQ(QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"))->pingOnce(), double(1.5f) / 1000);
}

TEST_F(FakePingTool, SeveralTestsRunAtOnce)
{
    // The script is installed once, before any thread starts, because the path override is shared
    // by all of them.
    useTool("sleep 0.1\necho 'round-trip min/avg/max/stddev = 2.5/3/4/0 ms'\n");
    std::vector<std::thread> threads;
    // Counted atomically, as the threads finish at about the same time.
    std::atomic<int> right{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            if (QMPinger::pingerWithHost(QStringLiteral("127.0.0.1"))->pingOnce() == double(2.5f) / 1000)
                ++right;
        });
    // All threads are joined before the count is read and before the locals they refer to go away.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), 6);
}

TEST(QMPingerTool, PrefersSbinPingThenBinThenUsrBin)
{
    const auto tool = QMPinger::defaultToolPath();
    // The expected path depends on the machine: the first of the three that exists, or nothing
    // when there is none.
    if (QFile::exists(QStringLiteral("/sbin/ping")))
        EXPECT_EQ(tool, QStringLiteral("/sbin/ping"));
    else if (QFile::exists(QStringLiteral("/bin/ping")))
        EXPECT_EQ(tool, QStringLiteral("/bin/ping"));
    else if (QFile::exists(QStringLiteral("/usr/bin/ping")))
        EXPECT_EQ(tool, QStringLiteral("/usr/bin/ping"));
    else
        EXPECT_FALSE(tool);
}

// scripts/setup installs the system's ping tool (iputils-ping).
TEST(QMPingerTool, PingsTheLoopbackAddress)
{
    ASSERT_TRUE(QMPinger::defaultToolPath());
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const double s = QMPinger::pingerWithHost(QString::fromLatin1(host))->pingOnce();
        // A failed ping gives -1, so this bound also catches failures.
        EXPECT_GT(s, 0.0) << host;
        EXPECT_LT(s, 1.0) << host;
    }
}

} // namespace
