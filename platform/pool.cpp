#include "platform/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace pictavo {

unsigned defaultPoolThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

namespace detail {

namespace {

constexpr std::size_t noFailure = std::numeric_limits<std::size_t>::max();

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

// What the workers share with the calling thread.
struct Shared {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failedIndex{noFailure};
    std::atomic<bool> cancelled{false};   // an index was left unstarted for the stop

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;          // jobs ended, failed ones included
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
          const std::stop_token &stop)
{
    std::function<void(std::size_t)> worker;
    for (;;) {
        const bool stopping = stop.stop_requested();
        const std::size_t index = shared.next.fetch_add(1);
        if (index >= count || index > shared.failedIndex.load())
            break;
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
        const std::lock_guard lock(shared.mutex);
        ++shared.done;
        shared.changed.notify_one();
    }
    const std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_one();
}

} // namespace

PoolEnd runIndexes(std::size_t count, unsigned threads,
                   const std::function<std::function<void(std::size_t)>()> &makeWorker,
                   const PoolProgress &progress, std::stop_token stop)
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
        workers.emplace_back([&] { work(shared, count, makeWorker, stop); });

    std::size_t reported = 0;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&] { return shared.done > reported || shared.running == 0; });
        const std::size_t done = shared.done;
        const bool stopped = shared.running == 0;
        lock.unlock();
        // A worker may end a job while progress runs; the done counts are still reported
        // one by one, in order.
        while (reported < done) {
            ++reported;
            if (progress)
                progress(reported, count);
        }
        lock.lock();
        if (stopped && reported == shared.done)
            break;
    }
    lock.unlock();
    workers.clear();

    if (shared.failure)
        std::rethrow_exception(shared.failure);
    return shared.cancelled.load() ? PoolEnd::Cancelled : PoolEnd::Finished;
}

} // namespace detail

} // namespace pictavo
