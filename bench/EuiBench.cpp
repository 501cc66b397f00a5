// Benchmarks of the EUI tab, run by hand (never by CTest):
//   build/<dir>/bin/eui_bench [--files N] [--kb K] [--font-mb M]
// How long the window stands still while an archive is installed:
// 1. an optional add-on of N files of K KB of random data (default 3,000
//    files of 32 KB, about 96 MB) downloaded from the local service and
//    unpacked into AddOns, clicked from its row;
// 2. the font package of one M MB entry (default 40) unpacked and copied
//    under its nine names, clicked from the settings window.
// A zero-interval timer ticks on the main thread from the click until the
// outcome is shown; the longest gap between two ticks is the longest stall
// of the window. Prints that gap, the number of ticks and the total time.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "sources/eui/EuiSettingController.h"
#include "sources/eui/EuiTabFixture.h"
#include "support/ArchiveBuilder.h"

namespace {

int option(const char* name, int fallback)
{
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Ticks on the main thread and keeps the longest gap between two ticks.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
    }
    void print(const char* what) const
    {
        std::printf("%-34s longest stall %8.1f ms, %7lld ticks, total %8.1f ms\n", what, m_longest / 1e6,
                    static_cast<long long>(m_ticks), m_clock.nsecsElapsed() / 1e6);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_ticks = 0;
};

} // namespace

using namespace euitest;

TEST_F(EuiTabTest, BenchOptionalAddOnInstall)
{
    const int files = option("--files", 3000);
    const int kb = option("--kb", 32);
    serveList(QStringLiteral("/line1/dev/"), {});
    selectTab();
    ASSERT_TRUE(waitForTip(QStringLiteral("未检测到需要更新的文件！")));
    ASSERT_TRUE(waitForScan());

    testsupport::ArchiveBuilder zip;
    for (int i = 0; i < files; ++i)
        zip.file(QStringLiteral("Grid/part%1/f%2.lua").arg(i % 50).arg(i), randomBytes(qsizetype(kb) * 1024));
    const QString file = dir.filePath(QStringLiteral("Grid.zip"));
    ASSERT_TRUE(zip.write(file));
    server.serve(QStringLiteral("/line1/other/Grid.zip"), testsupport::readBytes(file));

    StallMeter meter;
    meter.start();
    tab->cellAtRow(0)->button()->click();
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return tab->tip() == QStringLiteral("安装成功！") || tab->tip().contains(QStringLiteral("失败")); },
        600000));
    meter.stop();
    EXPECT_EQ(tab->tip(), QStringLiteral("安装成功！"));
    std::printf("optional add-on: %d files of %d KB, archive %.1f MB\n", files, kb,
                QFileInfo(file).size() / 1048576.0);
    meter.print("  click to \"安装成功！\"");
}

TEST_F(EuiTabTest, BenchFontPackageInstall)
{
    const int mb = option("--font-mb", 40);
    const QString file = dir.filePath(QStringLiteral("fonts.zip"));
    ASSERT_TRUE(testsupport::ArchiveBuilder().file("ARHei.ttf", randomBytes(qsizetype(mb) << 20)).write(file));
    server.serve(QStringLiteral("/line1/font/ARHei.zip"), testsupport::readBytes(file));
    serveList(QStringLiteral("/line1/dev/"), {});
    selectTab();
    ASSERT_TRUE(waitForScan());
    tab->btnSetting()->click();
    EuiSettingController* settings = tab->settingController();
    ASSERT_TRUE(settings);
    testsupport::runFor(200);

    StallMeter meter;
    meter.start();
    settings->btnFonts()->setChecked(false);
    settings->btnFonts()->click();
    ASSERT_TRUE(testsupport::runUntil(
        [&] {
            const auto* overlay = platform::ProgressOverlay::overlayForView(settings->view());
            const QString text = overlay ? overlay->labelText() : QString();
            return text == QStringLiteral("安装成功") || text.endsWith(QStringLiteral("失败"));
        },
        600000));
    meter.stop();
    std::printf("font package: one entry of %d MB, nine copies\n", mb);
    meter.print("  click to \"安装成功\"");
}
