/*
 * Checks a progress bar that takes a double value and maximum and shows them on a fixed integer
 * scale from 0 to kSteps. The tests set a range and a value, then compare the integer shown with
 * the double kept. The same rules are checked through the bar's own setters, the integer setters
 * and the receiver interface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/ui/DoubleProgressBar.h"

using platform::DoubleProgressBar;

namespace {

constexpr int kSteps = DoubleProgressBar::kSteps;

TEST(DoubleProgressBar, MapsDoubleRangesOntoTheIntegerScale)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The row 37.5 of 100 shown as 3750 holds only while kSteps is 10,000. On that scale 0.99995
    // comes to 9,999.5, which rounds up to the full bar while the kept value stays 0.99995.
    const struct {
        double max, value;
        int shown;
        double kept;
    } cases[] = {
        {1.0, 0.0, 0, 0.0},
        {1.0, 0.25, kSteps / 4, 0.25},
        {1.0, 0.99995, kSteps, 0.99995},  // rounds to the last step
        {1.0, 1.0, kSteps, 1.0},
        {1.0, 1.7, kSteps, 1.0},      // clamped
        {1.0, -0.3, 0, 0.0},          // clamped
        {100.0, 37.5, 3750, 37.5},
        {100.0, 150.0, kSteps, 100.0},
        {0.0, 0.5, 0, 0.0},           // empty range: empty bar, never busy
        {-5.0, 0.5, 0, 0.0},
        {nan, 0.5, 0, 0.0},
        {1.0, nan, 0, 0.0},
    };
    for (const auto& c : cases) {
        DoubleProgressBar bar;
        bar.setMaxValue(c.max);
        bar.setDoubleValue(c.value);
        EXPECT_EQ(bar.value(), c.shown) << c.max << " " << c.value;
        EXPECT_DOUBLE_EQ(bar.doubleValue(), c.kept) << c.max << " " << c.value;
        // Qt draws a busy indicator when minimum and maximum are both 0, so the integer range must
        // stay as it is even for an empty double range.
        EXPECT_EQ(bar.minimum(), 0);
        EXPECT_EQ(bar.maximum(), kSteps);
    }
}

TEST(DoubleProgressBar, KeepsTheValueAcrossRangeChanges)
{
    DoubleProgressBar bar;
    bar.setMaxValue(1.0);
    bar.setDoubleValue(0.5);
    bar.setMaxValue(0.0);
    EXPECT_EQ(bar.value(), 0);
    bar.setMaxValue(1.0);
    EXPECT_EQ(bar.value(), kSteps / 2);
    bar.setMaxValue(100.0);  // the same 0.5 is now half a percent
    EXPECT_EQ(bar.value(), 50);
    bar.incrementBy(49.5);
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 50.0);
}

TEST(DoubleProgressBar, IntegerSettersFromLayoutsFollowTheSameRules)
{
    DoubleProgressBar bar;
    bar.setMaximum(0);  // what a layout with an empty range would do
    bar.setMinimum(0);
    bar.setValue(24);
    EXPECT_EQ(bar.maximum(), kSteps);
    EXPECT_EQ(bar.value(), 0);
    // 50 of 200 is a quarter, so the integer shown is not the integer that was set.
    bar.setRange(0, 200);
    bar.setValue(50);
    EXPECT_EQ(bar.value(), kSteps / 4);
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 50.0);
    bar.reset();
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 0.0);
}

TEST(DoubleProgressBar, AsADownloadReceiverShowsTheReceivedFraction)
{
    DoubleProgressBar bar;
    platform::ProgressReceiver& receiver = bar;
    receiver.setMaxValue(1.0);  // on attach
    for (double fraction : {0.0, 0.125, 0.5, 1.0}) {
        receiver.setDoubleValue(fraction);
        EXPECT_EQ(bar.value(), int(std::lround(fraction * kSteps)));
    }
    // A request holds it weakly through its QObject side.
    static_assert(std::is_constructible_v<platform::ProgressReceiverRef, DoubleProgressBar*>);
}

} // namespace
