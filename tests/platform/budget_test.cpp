// The memory budget's shares: two that fit together are held at once, a share that keeps
// less gives its room back to a worker waiting for it, and the default budget.

#include "platform/pool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace pictavo {
namespace {

// Waits up to a few seconds for done; false if it did not come.
bool comes(const std::atomic<bool> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done;
}

// Shares that fill the budget exactly are held together, without waiting.
TEST(MemoryShares, FillingTheBudgetExactlyDoNotWait)
{
    MemoryBudget budget(100);
    MemoryShare first;
    first.take(&budget, 40);
    std::atomic<bool> second{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        MemoryShare share;
        share.take(&budget, 60);
        second = true;
        while (!release)
            std::this_thread::yield();
    });
    EXPECT_TRUE(comes(second));
    EXPECT_EQ(budget.peak(), second ? 100 : 40);
    release = true;
    first.give();   // lets it go on, were it waiting
    other.join();
}

// A share that keeps less once its decode's buffers are freed gives the rest back at once:
// a worker waiting for that room goes on while the first still holds what it kept.
TEST(MemoryShares, KeepingLessLetsAWaitingWorkerIn)
{
    MemoryBudget budget(100);
    MemoryShare large;
    large.take(&budget, 80);
    std::atomic<bool> second{false};
    std::thread waiter([&] {
        MemoryShare share;
        share.take(&budget, 50);
        second = true;
    });
    while (budget.waiting() == 0)
        std::this_thread::yield();
    large.keepAtMost(90);   // more than it holds: nothing given back
    EXPECT_EQ(large.size(), 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second);
    large.keepAtMost(50);
    EXPECT_EQ(large.size(), 50);
    EXPECT_TRUE(comes(second));
    large.give();   // lets it go on, were it still waiting
    waiter.join();
    EXPECT_EQ(budget.peak(), 100);
    EXPECT_EQ(budget.waiting(), 0);
}

// 512 MB, or a tenth of the machine's memory when that is less.
TEST(MemoryShares, DefaultBudget)
{
    const std::int64_t machine = std::int64_t{::sysconf(_SC_PHYS_PAGES)} * ::sysconf(_SC_PAGE_SIZE);
    ASSERT_GT(machine, 0);
    EXPECT_EQ(defaultMemoryBudget(), std::min<std::int64_t>(std::int64_t{512} << 20, machine / 10));
}

} // namespace
} // namespace pictavo
