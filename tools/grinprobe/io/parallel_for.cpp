// parallel_for.cpp -- an atomic index, threads started until the system
// refuses, the first failure kept for after the join.
#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "thread_start.h"

namespace grin {

// Workers draw indices from one shared counter until it reaches count, so a slow job holds up only
// its own thread. The pool is capped by the job count: 8 threads for 3 jobs gives 3, and for 0
// jobs gives 1.
unsigned pool_size(unsigned threads, std::size_t jobs)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(jobs, 1)));
}

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, unsigned)> &job)
{
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> workers{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    run_on_threads(pool_size(threads, count), [&] {
        const unsigned worker = workers.fetch_add(1);
        // Each worker's last draw is at or past count, which ends its loop.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                job(i, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failure_lock);
                if (!failure)
                    failure = std::current_exception();
                // Jobs already running still finish; later draws find no index left.
                next = count;
            }
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace grin
