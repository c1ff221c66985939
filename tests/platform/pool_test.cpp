// The worker pool: results by index whatever the threads, the lowest failure thrown, progress
// on the calling thread, a stop and a start order; the memory budget its workers share; and
// the C library's setting that lets large blocks leave the process once freed.

#include "platform/pool.h"

#include "platform/Error.h"
#include "support/error_of.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pictavo {
namespace {

std::atomic<int> countersMade{0};

struct Counter {
    int id = countersMade++;
};

class PoolThreads : public testing::TestWithParam<unsigned> {};

// Results land by index, whatever thread ran the job, and each worker keeps its own state.
TEST_P(PoolThreads, ResultsByIndexWithStatePerWorker)
{
    const std::size_t count = 200;
    std::vector<std::string> results(count);
    std::mutex mutex;
    std::map<int, std::set<std::thread::id>> threadsOfState;
    const PoolEnd end = forEachIndex<Counter>(count, [&](Counter &state, std::size_t i) {
        results[i] = std::to_string(i * i);
        const std::lock_guard lock(mutex);
        threadsOfState[state.id].insert(std::this_thread::get_id());
    }, {}, GetParam());
    EXPECT_EQ(end, PoolEnd::Finished);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(results[i], std::to_string(i * i)) << i;
    EXPECT_LE(threadsOfState.size(), GetParam());
    for (const auto &[id, threads] : threadsOfState)
        EXPECT_EQ(threads.size(), 1u) << "state " << id << " used on several threads";
    if (GetParam() == 1) {
        EXPECT_EQ(*threadsOfState.begin()->second.begin(), std::this_thread::get_id());
    }
}

// The error of the lowest failing index wins, as in a one-thread run, also when a higher
// index failed first; every index below it has run. On several threads job 37 waits until
// a later failure has been recorded: a failed job counts as done, so the progress sees more
// jobs done than returned. The rule is tested, not the order the scheduler happens to pick.
TEST_P(PoolThreads, LowestFailingIndexIsThrown)
{
    const std::size_t count = 100;
    std::vector<std::atomic<bool>> ran(count);
    std::atomic<std::size_t> returned{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool laterFailed = false;
    // Bounded, so that a pool that never reports the later failure fails the test, not hangs it.
    const auto waitForLaterFailure = [&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return laterFailed; });
    };
    const PoolProgress progress = [&](std::size_t done, std::size_t) {
        if (done <= returned.load())
            return;
        const std::lock_guard lock(mutex);
        laterFailed = true;
        changed.notify_all();
    };
    EXPECT_EQ(test::errorOf([&] {
                  forEachIndex<Counter>(count, [&](Counter &, std::size_t i) {
                      ran[i] = true;
                      if (i == 37 && GetParam() > 1)
                          waitForLaterFailure();
                      if (i == 37 || i == 38 || i == 90)
                          throw Error("failed at " + std::to_string(i));
                      ++returned;
                  }, progress, GetParam());
              }),
              "failed at 37");
    for (std::size_t i = 0; i < 37; ++i)
        EXPECT_TRUE(ran[i]) << i;
}

// Progress runs on the calling thread with the done counts 1..total in order.
TEST_P(PoolThreads, ProgressCountsOnCallingThread)
{
    const std::size_t count = 50;
    std::vector<std::size_t> seen;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    forEachIndex<Counter>(count, [](Counter &, std::size_t) {},
        [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, count);
            otherThread |= std::this_thread::get_id() != caller;
            seen.push_back(done);
        }, GetParam());
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(seen.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(seen[i], i + 1);
}

// A stop asked for from progress ends the request: the jobs running finish and the rest never
// start. Jobs from index 5 on wait until the stop has been asked for, so at that moment each
// worker holds at most one of them; on one thread exactly five jobs have run.
TEST_P(PoolThreads, StopEndsTheRequest)
{
    const std::size_t count = 1000;
    std::atomic<std::size_t> started{0};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::stop_source stop;
    const PoolEnd end = forEachIndex<Counter>(count, [&](Counter &, std::size_t i) {
        ++started;
        if (i >= 5) {
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return open; });
        }
    }, [&](std::size_t done, std::size_t) {
        if (done == 5) {
            stop.request_stop();
            const std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
    }, GetParam(), stop.get_token());
    EXPECT_EQ(end, PoolEnd::Cancelled);
    if (GetParam() == 1) {
        EXPECT_EQ(started.load(), 5u);
    }
    EXPECT_LE(started.load(), 5 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Threads, PoolThreads, testing::Values(1u, 2u, 8u),
    [](const auto &info) { return std::to_string(info.param) + "threads"; });

TEST(Pool, EmptyListAndFewerIndexesThanThreads)
{
    int calls = 0;
    EXPECT_EQ(forEachIndex<Counter>(0, [&](Counter &, std::size_t) { ++calls; }), PoolEnd::Finished);
    EXPECT_EQ(calls, 0);
    std::vector<int> results(3);
    forEachIndex<Counter>(3, [&](Counter &, std::size_t i) { results[i] = int(i) + 1; }, {}, 8);
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(defaultPoolThreads(), 1u);
    EXPECT_LE(defaultPoolThreads(), 8u);
}

// A stop that comes when every job has started cancels nothing.
TEST(Pool, StopAfterTheLastStartCancelsNothing)
{
    for (unsigned threads : {1u, 4u}) {
        std::stop_source stop;
        EXPECT_EQ(forEachIndex<Counter>(4, [](Counter &, std::size_t) {},
                      [&](std::size_t done, std::size_t total) {
                          if (done == total)
                              stop.request_stop();
                      }, threads, stop.get_token()), PoolEnd::Finished) << threads;
    }
}

// A start order sets which jobs the threads take first and nothing else: every index runs
// once, and past a failure the indexes below it still run, also those that come in the
// order after indexes above it (the even ones from the top, then the odd ones).
TEST(Pool, StartOrderSetsOnlyWhatStartsFirst)
{
    const std::size_t count = 60;
    std::vector<std::size_t> order;
    for (std::size_t i = count; i-- > 0;)
        if (i % 2 == 0)
            order.push_back(i);
    for (std::size_t i = count; i-- > 0;)
        if (i % 2 == 1)
            order.push_back(i);
    std::mutex mutex;
    std::vector<std::size_t> started;
    std::vector<int> runs(count);
    const auto job = [&](Counter &, std::size_t i) {
        const std::lock_guard lock(mutex);
        started.push_back(i);
        ++runs[i];
    };
    EXPECT_EQ(forEachIndex<Counter>(count, job, {}, 2, {}, order), PoolEnd::Finished);
    // On two threads a job starts at most one place ahead of its place in the order.
    std::vector<std::size_t> place(count);
    for (std::size_t i = 0; i < count; ++i)
        place[order[i]] = i;
    ASSERT_EQ(started.size(), count);
    for (std::size_t k = 0; k < count; ++k)
        EXPECT_LE(place[started[k]], k + 1) << "start " << k << ": index " << started[k];
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(runs[i], 1) << i;

    std::fill(runs.begin(), runs.end(), 0);
    EXPECT_EQ(test::errorOf([&] {
                  forEachIndex<Counter>(count, [&](Counter &c, std::size_t i) {
                      job(c, i);
                      if (i == 50 || i == 11)
                          throw Error("failed at " + std::to_string(i));
                  }, {}, 4, {}, order);
              }),
              "failed at 11");
    for (std::size_t i = 0; i <= 11; ++i)
        EXPECT_EQ(runs[i], 1) << i;
}

// A worker that asks for more room than is left waits until another gives it back; one
// that asks for more than the whole budget goes once nobody holds any.
TEST(MemoryBudget, WaitsForRoomAndLetsTheOversizedGoAlone)
{
    MemoryBudget budget(100);
    MemoryShare first;
    first.take(&budget, 60);
    std::atomic<bool> second{false};
    std::thread waiter([&] {
        MemoryShare share;
        share.take(&budget, 60);
        second = true;
    });
    while (budget.waiting() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(second);
    first.give();
    waiter.join();
    EXPECT_TRUE(second);
    EXPECT_EQ(budget.peak(), 60);

    first.take(&budget, 250);   // alone
    EXPECT_EQ(budget.peak(), 250);
    first.take(nullptr, 999);   // no budget: gives back, takes nothing
    MemoryShare full;
    full.take(&budget, 100);
    EXPECT_EQ(budget.peak(), 250);

    EXPECT_GE(defaultMemoryBudget(), std::int64_t{1} << 20);
    EXPECT_LE(defaultMemoryBudget(), std::int64_t{512} << 20);
}

// Jobs on many threads, each holding a share while it works, never hold more than the
// budget together, whatever the number of threads.
TEST(MemoryBudget, BoundsAPoolOfAnyThreads)
{
    for (const unsigned threads : {2u, 8u, 16u}) {
        MemoryBudget budget(1000);
        std::atomic<std::int64_t> together{0};
        std::atomic<std::int64_t> most{0};
        forEachIndex<MemoryShare>(200, [&](MemoryShare &share, std::size_t i) {
            const std::int64_t bytes = 100 + static_cast<std::int64_t>(i % 7) * 60;
            share.take(&budget, bytes);
            const std::int64_t now = together += bytes;
            for (std::int64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            std::this_thread::yield();
            together -= bytes;
            share.give();
        }, {}, threads);
        EXPECT_LE(most.load(), 1000) << threads;
        EXPECT_LE(budget.peak(), 1000) << threads;
        EXPECT_GE(budget.peak(), 460) << threads;
    }
}

// Once large blocks are mapped apart, a freed one goes back to the system at once, and
// the next one of that size is mapped apart again: freeing it does not raise the threshold
// as the C library otherwise does (the next would then stay in the heap).
TEST(MapLargeBlocksApart, FreedLargeBlocksLeaveTheProcessEveryTime)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of the C library's";
#endif
    mapLargeBlocksApart();
    constexpr std::size_t Large = std::size_t{4} << 20;
    void *volatile first = std::malloc(Large);
    ASSERT_NE(first, nullptr);
    std::free(first);
    const std::size_t before = ::mallinfo2().hblkhd;
    void *volatile second = std::malloc(Large);
    ASSERT_NE(second, nullptr);
    const std::size_t during = ::mallinfo2().hblkhd;
    std::free(second);
    EXPECT_GE(during - before, Large);
    EXPECT_EQ(::mallinfo2().hblkhd, before);
}

} // namespace
} // namespace pictavo
