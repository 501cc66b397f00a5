#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/MainThread.h"
#include "support/EventLoop.h"

using namespace platform;

TEST(MainThread, RunsAtOnceOnTheMainThread)
{
    bool ran = false;
    performOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);

    bool ranNoWait = false;
    performOnMainThreadAndWait([&] { ranNoWait = true; }, false);
    EXPECT_TRUE(ranNoWait);
}

TEST(MainThread, PostAlwaysQueues)
{
    bool ran = false;
    postToMainThread([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testsupport::runUntil([&] { return ran; }));
}

TEST(MainThread, BlocksFromOneBackgroundThreadKeepTheirOrder)
{
    std::vector<int> order;
    std::atomic<bool> returnedFirst{false};
    std::atomic<bool> done{false};
    runInBackground([&] {
        for (int i = 0; i < 200; ++i)
            performOnMainThread([&order, i] { order.push_back(i); });
        // The hand-off from a background thread returns before the block runs.
        returnedFirst = order.size() < 200;
        performOnMainThread([&] { done = true; });
    });
    ASSERT_TRUE(testsupport::runUntil([&] { return done.load(); }));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(returnedFirst);
    EXPECT_TRUE(testsupport::runUntil([] { return runningBackgroundJobs() == 0; }));
}

TEST(MainThread, WaitingHandOffReturnsAfterTheBlock)
{
    std::atomic<bool> sawResult{false};
    std::atomic<bool> finished{false};
    runInBackground([&] {
        bool ran = false;
        performOnMainThreadAndWait([&] { ran = true; }, true);
        sawResult = ran;
        finished = true;
    });
    ASSERT_TRUE(testsupport::runUntil([&] { return finished.load(); }));
    EXPECT_TRUE(sawResult);
}

TEST(MainThread, EachBackgroundJobHasItsOwnThread)
{
    std::mutex m;
    std::vector<Qt::HANDLE> ids;
    std::atomic<int> count{0};
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    for (int i = 0; i < 2; ++i) {
        runInBackground([&] {
            {
                std::lock_guard lock(m);
                ids.push_back(QThread::currentThreadId());
            }
            ++count;
            // Both must be running at once: each waits for the other.
            while (!release && count < 2)
                QThread::msleep(1);
            ++done; // the last touch of this test's locals
        });
    }
    ASSERT_TRUE(testsupport::runUntil([&] { return count == 2; }));
    release = true;
    // The jobs read these locals until they end: wait for them.
    ASSERT_TRUE(testsupport::runUntil([&] { return done == 2; }));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], QThread::currentThreadId());
}

TEST(MainThread, ScheduledBlockRunsLater)
{
    bool ran = false;
    scheduleAfterDelay([&] { ran = true; }, 0.02);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testsupport::runUntil([&] { return ran; }));

    // Delays no timer can take: nothing undefined, nothing refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double soon : {nan, -1.0, -inf}) {
        auto ranSoon = std::make_shared<bool>(false);
        scheduleAfterDelay([ranSoon] { *ranSoon = true; }, soon);
        EXPECT_TRUE(testsupport::runUntil([&] { return *ranSoon; }, 1000)) << soon;
    }
    auto ranLate = std::make_shared<bool>(false);
    for (double late : {1e300, inf, 3.0e6})
        scheduleAfterDelay([ranLate] { *ranLate = true; }, late);
    testsupport::runFor(50);
    EXPECT_FALSE(*ranLate);
}

TEST(MainThread, TimerMillisecondsAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {
        {nan, 0}, {-inf, 0}, {-2.0, 0}, {0.0, 0}, {0.0015, 1}, {2.5, 2500},
        {2.0e6, 2000000000}, {1e300, 2000000000}, {inf, 2000000000},
    };
    for (const auto& [seconds, ms] : cases)
        EXPECT_EQ(timerMilliseconds(seconds), ms) << seconds;
}

// Work counts while any copy of its token lives; the idle handler is posted
// to the main thread each time the count drops to zero, also when the last
// token goes on another thread.
TEST(MainThread, WorkTokensAndTheIdleHandler)
{
    int idle = 0;
    int countSeen = -1;
    setWorkIdleHandler([&] {
        ++idle;
        countSeen = runningWorkCount();
    });
    EXPECT_EQ(runningWorkCount(), 0);
    WorkToken first = beginWork();
    WorkToken copy = first;
    WorkToken second = beginWork();
    EXPECT_EQ(runningWorkCount(), 2);
    first.reset();
    second.reset();
    EXPECT_EQ(runningWorkCount(), 1);  // the copy still holds the first
    copy.reset();
    EXPECT_EQ(runningWorkCount(), 0);
    EXPECT_EQ(idle, 0);  // posted, not run inside the caller
    ASSERT_TRUE(testsupport::runUntil([&] { return idle == 1; }));
    EXPECT_EQ(countSeen, 0);

    // A background job is work until its block has returned.
    std::atomic<bool> release{false};
    std::atomic<int> seenInJob{0};
    runInBackground([&] {
        seenInJob = runningWorkCount();
        while (!release)
            QThread::msleep(1);
    });
    ASSERT_TRUE(testsupport::runUntil([&] { return seenInJob.load() == 1; }));
    testsupport::runFor(20);
    EXPECT_EQ(idle, 1);
    release = true;
    ASSERT_TRUE(testsupport::runUntil([&] { return idle == 2; }));
    EXPECT_EQ(runningWorkCount(), 0);
    setWorkIdleHandler({});
}
