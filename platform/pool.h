#pragma once

// A pool of worker threads for work per picture. A request runs one job per index of a list;
// each worker has its own state object (its own decoder, buffers), made on the worker's
// thread the first time it takes a job, and the caller stores results by index, so the
// output never depends on the number of threads.
//
// - One thread (or a list of at most one index) runs every job on the calling thread.
// - A job that throws ends the request with the exception of the LOWEST failing index: the
//   one a one-thread run would report. Indexes below a known failure still run; indexes above
//   it are not started.
// - progress(done, total) is called on the calling thread, once for each done count from 1
//   to the number of jobs that ended, in order (a failed job counts as done).
// - A stop requested on the stop token (from progress, say, which runs on the calling
//   thread) cancels the request: jobs already running finish, no further job starts, and the
//   request returns Cancelled, unless every job had already started. A failure found before
//   is still thrown.
// - A start order (a list of every index once) tells several threads which jobs to start
//   first: the longest, say, so that no long job starts last and keeps the run waiting on
//   it alone. The results, the failure thrown and the progress are the same in any order;
//   one thread runs the indexes in turn.
//
// The memory the workers of a run share (MemoryBudget, MemoryShare) and the C library's
// setting that lets what they free leave the process (mapLargeBlocksApart) are here too.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>

namespace pictavo {

enum class PoolEnd { Finished, Cancelled };

using PoolProgress = std::function<void(std::size_t done, std::size_t total)>;

// The machine's cores (at least 1).
unsigned machineCores();

// The number of threads a request uses by default: the machine's cores, at most 8. Work
// that is all computing, such as the web copies, asks for machineCores() instead.
unsigned defaultPoolThreads();

// The memory a run of the workers may take by default: 512 MB, or a tenth of the machine's
// memory when that is less.
std::int64_t defaultMemoryBudget();

// Makes the C library map blocks of 1 MiB and more apart, for the whole process, so that
// what a worker frees goes back to the system at once (the C library otherwise raises that
// threshold as large blocks are freed, and keeps them in each thread's own arena: a run's
// memory would grow with the threads whatever its budget). An HEVC decoder's chroma planes,
// 3 MB for a 12-megapixel photo, are among such blocks. Called by a run that holds its
// workers to a MemoryBudget, before it starts them; calling it again changes nothing.
void mapLargeBlocksApart();

// Memory shared by the workers of a run: a worker takes room before a large piece of work
// (a decode) and gives it back after, waiting while the others hold too much. A worker
// that asks for more than the whole budget waits until nobody holds any, then goes alone,
// so that every piece of work runs, whatever its size. A worker holds one share at a time.
// The budget counts what the workers hold; that freed memory leaves the process is
// mapLargeBlocksApart's part.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes);
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    void take(std::int64_t bytes);
    void give(std::int64_t bytes);
    std::int64_t size() const { return limit; }
    // The most held at once so far, and the workers waiting now.
    std::int64_t peak() const;
    int waiting() const;

private:
    const std::int64_t limit;
    mutable std::mutex lock;
    std::condition_variable room;
    std::int64_t held = 0;
    std::int64_t most = 0;
    int waiters = 0;
};

// A share of a budget, given back when it goes (or at give()).
class MemoryShare {
public:
    MemoryShare() = default;
    MemoryShare(const MemoryShare &) = delete;
    MemoryShare &operator=(const MemoryShare &) = delete;
    ~MemoryShare() { give(); }
    // Takes bytes of budget (none: nothing to take), after giving back what this share held.
    void take(MemoryBudget *budget, std::int64_t bytes);
    void give();
    // Gives back what this share holds beyond bytes (once the decode's own buffers are freed).
    void keepAtMost(std::int64_t bytes);
    std::int64_t size() const { return bytes; }

private:
    MemoryBudget *from = nullptr;
    std::int64_t bytes = 0;
};

namespace detail {
// makeWorker is called once on each worker's thread and returns that worker's job runner.
PoolEnd runIndexes(std::size_t count, unsigned threads,
                   const std::function<std::function<void(std::size_t)>()> &makeWorker,
                   const PoolProgress &progress, std::stop_token stop,
                   std::span<const std::size_t> startOrder);
}

// Runs job(state, index) for every index below count on up to `threads` threads (0: the
// default), with one default-constructed WorkerState per worker; startOrder is empty (the
// indexes in turn) or holds every index once.
template <typename WorkerState, typename Job>
PoolEnd forEachIndex(std::size_t count, Job &&job, const PoolProgress &progress = {},
                     unsigned threads = 0, std::stop_token stop = {},
                     std::span<const std::size_t> startOrder = {})
{
    return detail::runIndexes(count, threads, [&job] {
        auto state = std::make_shared<WorkerState>();
        return std::function<void(std::size_t)>(
            [&job, state](std::size_t index) { job(*state, index); });
    }, progress, std::move(stop), startOrder);
}

} // namespace pictavo
