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

#include <algorithm>
#include <cstdio>

#include "BenchSupport.h"
#include "sources/eui/EuiSettingController.h"
#include "sources/eui/EuiTabFixture.h"
#include "support/ArchiveBuilder.h"

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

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
