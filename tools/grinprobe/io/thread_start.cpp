// thread_start.cpp -- a pool started until the system refuses, and the
// largest shortfall kept for the command to name.
#include "thread_start.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace grin {

namespace {

// Starts threads until the system refuses and carries on with those it got. run_on_threads records
// a shortfall itself, while ThreadGang leaves that to its caller; the mutex guards the pair of
// counts that thread_shortfall words.
std::mutex shortfall_mutex;
unsigned shortfall_wanted = 0, shortfall_started = 0;

} // namespace

void note_thread_shortfall(unsigned wanted, unsigned started)
{
    const std::lock_guard<std::mutex> lock(shortfall_mutex);
    // Only a larger gap replaces the pair: after 16 wanted and 4 started (12 missing), 8 and 1 (7
    // missing) changes nothing. started must not exceed wanted, or the unsigned difference wraps.
    if (wanted - started > shortfall_wanted - shortfall_started) {
        shortfall_wanted = wanted;
        shortfall_started = started;
    }
}

std::string thread_shortfall()
{
    const std::lock_guard<std::mutex> lock(shortfall_mutex);
    if (shortfall_wanted == 0)
        return "";
    const unsigned missing = shortfall_wanted - shortfall_started;
    return "cannot start " + std::to_string(missing) + (missing == 1 ? " thread" : " threads") +
           " (resource limit): ran on " + std::to_string(shortfall_started);
}

ThreadGang::ThreadGang(unsigned count, const std::function<void(unsigned)> &work)
{
    try {
        for (unsigned t = 0; t < count; ++t)
            threads_.emplace_back(work, t);
    } catch (const std::system_error &) {
        // Refused: the gang is the threads that did start.
    }
}

void ThreadGang::join()
{
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
}

void run_on_threads(unsigned threads, const std::function<void()> &work)
{
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error &) {
        // The calling thread works too, hence the 1: with 8 wanted and 3 in the pool, 4 is noted.
        note_thread_shortfall(threads, static_cast<unsigned>(pool.size()) + 1);
    }
    work();
    for (std::thread &t : pool)
        t.join();
}

} // namespace grin
