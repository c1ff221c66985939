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

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace pictavo {

enum class PoolEnd { Finished, Cancelled };

using PoolProgress = std::function<void(std::size_t done, std::size_t total)>;

// The machine's cores (at least 1).
unsigned machineCores();

// The number of threads a request uses by default: the machine's cores, at most 8. Work
// that is all computing, such as the web copies, asks for machineCores() instead.
unsigned defaultPoolThreads();

namespace detail {
// makeWorker is called once on each worker's thread and returns that worker's job runner.
PoolEnd runIndexes(std::size_t count, unsigned threads,
                   const std::function<std::function<void(std::size_t)>()> &makeWorker,
                   const PoolProgress &progress, std::stop_token stop);
}

// Runs job(state, index) for every index below count on up to `threads` threads (0: the
// default), with one default-constructed WorkerState per worker.
template <typename WorkerState, typename Job>
PoolEnd forEachIndex(std::size_t count, Job &&job, const PoolProgress &progress = {},
                     unsigned threads = 0, std::stop_token stop = {})
{
    return detail::runIndexes(count, threads, [&job] {
        auto state = std::make_shared<WorkerState>();
        return std::function<void(std::size_t)>(
            [&job, state](std::size_t index) { job(*state, index); });
    }, progress, std::move(stop));
}

} // namespace pictavo
