#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "utility/FlintwellObject.h"

using namespace Flintwell;

TEST(ThreadHandOff, MainThreadRunsAtOnceOrQueuesInOrder)
{
    bool ran = false;
    performBlockOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    ran = false;
    performBlockOnMainThread([&] { ran = true; }, false); // on the main thread the flag does not matter
    EXPECT_TRUE(ran);

    // From a background thread the call returns without waiting: the main
    // thread is kept out of its event loop until both blocks are queued.
    std::vector<int> order;
    std::atomic<bool> queued{false};
    performBlockInBackground([&] {
        performBlockOnMainThread([&] { order.push_back(1); });
        performBlockOnMainThread([&] { order.push_back(2); });
        queued = true;
    });
    for (int n = 0; n < 400 && !queued; ++n)
        QThread::msleep(5);
    ASSERT_TRUE(queued.load());
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(testsupport::runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // The later form queues on the main thread too, behind what waits there.
    order.clear();
    performBlockOnMainThreadLater([&] { order.push_back(1); });
    performBlockOnMainThread([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{2}));
    ASSERT_TRUE(testsupport::runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(ThreadHandOff, WaitingHandOffAndBackgroundThreads)
{
    std::atomic<bool> waitedForIt{false};
    std::atomic<bool> finished{false};
    performBlockInBackground([&] {
        bool done = false;
        performBlockOnMainThread([&] { done = true; }, true);
        waitedForIt = done;
        finished = true;
    });
    ASSERT_TRUE(testsupport::runUntil([&] { return finished.load(); }));
    EXPECT_TRUE(waitedForIt);

    // Each job waits for the other: they only both finish when they run at once.
    std::atomic<int> arrived{0};
    std::atomic<int> metTheOther{0};
    std::atomic<int> onMain{0};
    for (int i = 0; i < 2; ++i)
        performBlockInBackground([&] {
            if (QThread::currentThread() == qApp->thread())
                ++onMain;
            ++arrived;
            for (int n = 0; n < 400 && arrived.load() < 2; ++n)
                QThread::msleep(5);
            if (arrived.load() == 2)
                ++metTheOther;
        });
    ASSERT_TRUE(testsupport::runUntil([&] { return metTheOther.load() == 2; }, 3000));
    EXPECT_EQ(onMain.load(), 0);
}

TEST(ThreadHandOff, ScheduledBlocksAndTheKeptObject)
{
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owner;
    bool ran = false;
    scheduleBlock([&] { ran = true; }, 0.01, owner);
    owner.reset();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(watch.expired()); // kept alive until the block has run
    ASSERT_TRUE(testsupport::runUntil([&] { return ran; }));
    testsupport::drainEvents();
    EXPECT_TRUE(watch.expired());

    int calls = 0;
    callBlock([&] { ++calls; });
    callBlock(Block());
    performBlockOnMainThread(Block());
    EXPECT_EQ(calls, 1);
}
