// Benchmarks of the EUI tab, run by hand (never by CTest):
//   build/<dir>/bin/eui_bench [--files N] [--kb K] [--font-mb M] [--rows R] [--desc-kb D]
// How long the window stands still while an archive is installed:
// 1. an optional add-on of N files of K KB of random data (default 3,000
//    files of 32 KB, about 96 MB) downloaded from the local service and
//    unpacked into AddOns, clicked from its row;
// 2. the font package of one M MB entry (default 40) unpacked and copied
//    under its nine names, clicked from the settings window.
// A zero-interval timer ticks on the main thread from the click until the
// outcome is shown; the longest gap between two ticks is the longest stall
// of the window. Prints that gap, the number of ticks and the total time.
// 3. The optional add-ons table of a description of R rows (default 5,000,
//    --rows R), each description D KB long (default 1, --desc-kb D): the
//    longest stall from selecting the tab to the table shown, and of one
//    reload of the table.
#include <QCheckBox>
#include <QListWidget>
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

TEST_F(EuiTabTest, BenchOptionalAddOnRows)
{
    const int rows = option("--rows", 5000);
    const int descKb = option("--desc-kb", 1);
    const QString desc = QStringLiteral("说明").repeated(descKb * 1024 / 6 + 1);
    QString others = QStringLiteral("<OtherAddOns>");
    for (int i = 0; i < rows; ++i)
        others += QStringLiteral(R"(<A name="AddOn%1" ver="1.%1" url="/other/%1.zip" dirlist="AddOn%1" desc="%2"/>)")
                      .arg(QString::number(i), desc);
    others += QStringLiteral("</OtherAddOns>");
    server.serve(QString::fromLatin1(kDescriptionPath), description(others).toUtf8(), {.contentType = "text/xml"});
    serveList(QStringLiteral("/line1/dev/"), {});

    StallMeter meter;
    meter.start();
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return tab->pluginTable()->count() > 0; }, 600000));
    meter.stop();
    std::printf("optional add-ons: %d rows, descriptions of %d KB\n", rows, descKb);
    meter.print("  tab selected to table shown");
    ASSERT_TRUE(waitForScan());

    StallMeter reload;
    reload.start();
    tab->reloadTable();
    reload.stop();
    std::printf("  %d rows in the table\n", tab->pluginTable()->count());
    reload.print("  one reload of the table");
}
