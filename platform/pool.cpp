// The worker pool (one job per index, results by index, the lowest failure thrown), the
// memory budget its workers share, and the C library's setting for large blocks, made
// explicitly by a run before it starts its workers.

#include "platform/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace pictavo {

unsigned machineCores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned defaultPoolThreads()
{
    return std::min(machineCores(), 8u);
}

std::int64_t defaultMemoryBudget()
{
    constexpr std::int64_t Most = std::int64_t{512} << 20;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return Most;
    return std::min(Most, std::int64_t{pages} * pageSize / 10);
}

void mapLargeBlocksApart()
{
    // A fixed threshold also stops the C library's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

MemoryBudget::MemoryBudget(std::int64_t bytes) : limit(bytes) {}

void MemoryBudget::take(std::int64_t bytes)
{
    std::unique_lock guard(lock);
    ++waiters;
    room.wait(guard, [&] { return held == 0 || held + bytes <= limit; });
    --waiters;
    held += bytes;
    most = std::max(most, held);
}

void MemoryBudget::give(std::int64_t bytes)
{
    {
        const std::lock_guard guard(lock);
        held -= bytes;
    }
    room.notify_all();
}

std::int64_t MemoryBudget::peak() const
{
    const std::lock_guard guard(lock);
    return most;
}

int MemoryBudget::waiting() const
{
    const std::lock_guard guard(lock);
    return waiters;
}

void MemoryShare::take(MemoryBudget *budget, std::int64_t size)
{
    give();
    if (!budget)
        return;
    budget->take(size);
    from = budget;
    bytes = size;
}

void MemoryShare::keepAtMost(std::int64_t most)
{
    if (!from || bytes <= most)
        return;
    from->give(bytes - most);
    bytes = most;
}

void MemoryShare::give()
{
    if (from)
        from->give(bytes);
    from = nullptr;
    bytes = 0;
}

namespace detail {

namespace {

constexpr std::size_t noFailure = std::numeric_limits<std::size_t>::max();
// How often the calling thread looks at the count of jobs done, for progress.
constexpr std::chrono::milliseconds ProgressInterval{20};

PoolEnd runInline(std::size_t count,
                  const std::function<std::function<void(std::size_t)>()> &makeWorker,
                  const PoolProgress &progress, const std::stop_token &stop)
{
    std::function<void(std::size_t)> worker;
    for (std::size_t index = 0; index < count; ++index) {
        if (stop.stop_requested())
            return PoolEnd::Cancelled;
        if (!worker)
            worker = makeWorker();
        worker(index);
        if (progress)
            progress(index + 1, count);
    }
    return PoolEnd::Finished;
}

// What the workers share with the calling thread. A job ends without a lock or a wake-up of
// the calling thread: that thread looks at the count now and then, so the workers never
// queue on one another at the end of a job.
struct Shared {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failedIndex{noFailure};
    std::atomic<bool> cancelled{false};   // an index was left unstarted for the stop
    std::atomic<std::size_t> done{0};     // jobs ended, failed ones included

    std::mutex mutex;
    std::condition_variable changed;
    unsigned running = 0;          // workers not yet stopped
    std::exception_ptr failure;    // the exception of failedIndex

    void fail(std::size_t index, std::exception_ptr error)
    {
        const std::lock_guard lock(mutex);
        if (index < failedIndex.load()) {
            failedIndex.store(index);
            failure = std::move(error);
        }
    }
};

void work(Shared &shared, std::size_t count,
          const std::function<std::function<void(std::size_t)>()> &makeWorker,
          const std::stop_token &stop, std::span<const std::size_t> startOrder)
{
    std::function<void(std::size_t)> worker;
    for (;;) {
        const bool stopping = stop.stop_requested();
        const std::size_t position = shared.next.fetch_add(1);
        if (position >= count)
            break;
        // Past a failure only the indexes below it still run: those a one-thread run would
        // have run before failing. In a start order some of them may come later.
        const std::size_t index = startOrder.empty() ? position : startOrder[position];
        if (index > shared.failedIndex.load()) {
            if (startOrder.empty())
                break;
            continue;
        }
        if (stopping) {
            shared.cancelled.store(true);
            break;
        }
        try {
            if (!worker)
                worker = makeWorker();
            worker(index);
        } catch (...) {
            shared.fail(index, std::current_exception());
        }
        shared.done.fetch_add(1, std::memory_order_release);
    }
    const std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_one();
}

} // namespace

PoolEnd runIndexes(std::size_t count, unsigned threads,
                   const std::function<std::function<void(std::size_t)>()> &makeWorker,
                   const PoolProgress &progress, std::stop_token stop,
                   std::span<const std::size_t> startOrder)
{
    if (threads == 0)
        threads = defaultPoolThreads();
    const auto used = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (used <= 1)
        return runInline(count, makeWorker, progress, stop);

    Shared shared;
    shared.running = used;
    std::vector<std::jthread> workers;
    workers.reserve(used);
    for (unsigned i = 0; i < used; ++i)
        workers.emplace_back([&] { work(shared, count, makeWorker, stop, startOrder); });

    std::size_t reported = 0;
    for (;;) {
        bool stopped = true;
        {
            std::unique_lock lock(shared.mutex);
            const auto allStopped = [&] { return shared.running == 0; };
            if (progress)
                stopped = shared.changed.wait_for(lock, ProgressInterval, allStopped);
            else
                shared.changed.wait(lock, allStopped);
        }
        // Once every worker has stopped, the count is final. A worker may end a job while
        // progress runs; the done counts are still reported one by one, in order.
        const std::size_t done = shared.done.load(std::memory_order_acquire);
        while (reported < done) {
            ++reported;
            if (progress)
                progress(reported, count);
        }
        if (stopped)
            break;
    }
    workers.clear();

    if (shared.failure)
        std::rethrow_exception(shared.failure);
    return shared.cancelled.load() ? PoolEnd::Cancelled : PoolEnd::Finished;
}

} // namespace detail

} // namespace pictavo
