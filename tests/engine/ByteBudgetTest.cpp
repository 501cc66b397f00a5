#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/ByteBudget.h"

namespace {

// Waits (a bounded time) until `n` requests are waiting.
bool waitForWaiting(const engine::ByteBudget& budget, int n)
{
    for (int i = 0; i < 5000; ++i) {
        if (budget.waiting() == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(ByteBudget, TakersWaitForWhatIsHeldAndComeInTurn)
{
    engine::ByteBudget budget(100);
    const qint64 first = budget.acquire(70);
    EXPECT_EQ(first, 70);
    // More than the whole budget is cut to it and waits to run alone; a
    // small request after it waits its turn, though it would fit now.
    std::atomic<int> order{0}, bigAt{0}, smallAt{0};
    std::thread big([&] {
        const qint64 taken = budget.acquire(500);
        bigAt = ++order;
        EXPECT_EQ(taken, 100);
        EXPECT_EQ(budget.held(), 100);
        budget.release(taken);
    });
    ASSERT_TRUE(waitForWaiting(budget, 1));
    std::thread small([&] {
        const qint64 taken = budget.acquire(10);
        smallAt = ++order;
        budget.release(taken);
    });
    ASSERT_TRUE(waitForWaiting(budget, 2));
    EXPECT_EQ(bigAt, 0);
    EXPECT_EQ(smallAt, 0);
    budget.release(first);
    big.join();
    small.join();
    EXPECT_EQ(bigAt, 1);
    EXPECT_EQ(smallAt, 2);
    EXPECT_EQ(budget.held(), 0);
    EXPECT_EQ(budget.peak(), 100);
}
