// Benchmark of the Local tab, run by hand (never by CTest):
//   build/<dir>/bin/local_bench [--entries N]
// An AddOns folder of N empty add-on folders (default 50,000): the longest
// stall of the window while the tab lists it, while the select-all box is
// ticked off and on, and from the delete button to the tab listed again.
#include <QCoreApplication>
#include <QDir>

#include "BenchSupport.h"
#include "local/LocalTabFixture.h"

using namespace localtest;

TEST_F(LocalTabTest, BenchLargeAddOnsFolder)
{
    const int entries = option("--entries", 50000);
    for (int i = 0; i < entries; ++i)
        ASSERT_TRUE(QDir().mkpath(addons() + QStringLiteral("/AddOn%1").arg(i)));
    std::printf("AddOns folder of %d entries\n", entries);

    StallMeter listing;
    listing.start();
    open();
    listing.stop();
    ASSERT_EQ(tab->localPlugins().size(), entries);
    listing.print("  listed and shown");

    StallMeter ticks;
    ticks.start();
    tab->btnSelectAll()->click();
    QCoreApplication::processEvents();
    tab->btnSelectAll()->click();
    QCoreApplication::processEvents();
    ticks.stop();
    ticks.print("  select-all off and on");

    StallMeter removal;
    removal.start();
    tab->btnDelete()->click();
    ASSERT_TRUE(testsupport::runUntil([&] { return !tab->isJobRunning() && tab->localPlugins().isEmpty(); }, 600000));
    removal.stop();
    removal.print("  delete all to listed again");
}
