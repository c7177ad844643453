// The one pool: every index once whatever the thread count, the first
// exception thrown again only once every thread has stopped, and a thread
// the system refuses to start costs threads, not the work.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

#include "parallel_for.h"
#include "thread_start.h"

namespace {

using grin::parallel_for;
using grin::pool_size;

TEST(ParallelFor, PoolSizeIsAskedForButNoMoreThanTheJobs)
{
    struct Case {
        unsigned threads; // asked for
        std::size_t jobs;
        unsigned expected;
    };
    const Case cases[] = {
        {4, 100, 4}, // as asked
        {4, 2, 2},   // no thread without a job
        {4, 0, 1},   // this thread, even for nothing
        {1, 100, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.jobs) + " jobs");
        EXPECT_EQ(pool_size(c.threads, c.jobs), c.expected);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(pool_size(0, 1000000), cores); // 0: one a core
}

TEST(ParallelFor, RunsEveryIndexOnceOnAnyThreadCount)
{
    constexpr std::size_t count = 1000;
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::atomic<int>> busy(threads);
        std::atomic<bool> worker_out_of_range{false}, worker_shared{false};
        parallel_for(count, threads, [&](std::size_t i, unsigned worker) {
            if (worker >= threads) {
                worker_out_of_range = true;
                return;
            }
            // No two threads hold one worker's number at once.
            if (busy[worker].fetch_add(1) != 0)
                worker_shared = true;
            runs[i].fetch_add(1);
            busy[worker].fetch_sub(1);
        });
        EXPECT_FALSE(worker_out_of_range);
        EXPECT_FALSE(worker_shared);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "index " << i;
    }
    bool ran = false;
    parallel_for(0, 4, [&](std::size_t, unsigned) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(ParallelFor, ThrowsTheFirstFailureOnlyOnceEveryThreadHasStopped)
{
    constexpr std::size_t count = 100000;
    std::atomic<int> running{0};
    std::atomic<std::size_t> ran{0};
    try {
        parallel_for(count, 4, [&](std::size_t i, unsigned) {
            running.fetch_add(1);
            ran.fetch_add(1);
            std::this_thread::yield();
            running.fetch_sub(1);
            if (i == 10)
                throw std::runtime_error("index 10");
        });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "index 10");
        EXPECT_EQ(running.load(), 0) << "a job still ran when the failure came back";
    }
    // The failure stops the handing out: far from every index ran.
    EXPECT_LT(ran.load(), count);
    // Of two failures, one comes back, whole.
    EXPECT_THROW(parallel_for(8, 8,
                              [](std::size_t i, unsigned) {
                                  if (i % 2)
                                      throw std::out_of_range("odd");
                              }),
                 std::out_of_range);
}

#if !defined(_WIN32)
bool under_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The pool under an address space capped at what the process uses and
// 2 MiB more, as a tight ulimit would: no 8 MiB thread stack can be had,
// so every thread asked for is refused and this one does all the work.
// The exit code says which claim failed.
int work_with_every_thread_refused()
{
    unsigned long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit was{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &was) != 0)
        return 10;
    constexpr std::size_t count = 200;
    std::vector<std::atomic<int>> runs(count);
    std::atomic<bool> elsewhere{false}, not_first_worker{false};
    const std::thread::id self = std::this_thread::get_id();
    const rlimit cap{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20), was.rlim_max};
    if (setrlimit(RLIMIT_AS, &cap) != 0)
        return 11;
    parallel_for(count, 8, [&](std::size_t i, unsigned worker) {
        if (std::this_thread::get_id() != self)
            elsewhere = true;
        if (worker != 0)
            not_first_worker = true;
        runs[i].fetch_add(1);
    });
    setrlimit(RLIMIT_AS, &was);
    if (elsewhere || not_first_worker)
        return 12; // a thread was started after all
    for (std::size_t i = 0; i < count; ++i)
        if (runs[i] != 1)
            return 13;
    if (grin::thread_shortfall() != "cannot start 7 threads (resource limit): ran on 1")
        return 14;
    return 0;
}

TEST(ParallelFor, ARefusedThreadMeansFewerThreadsNotAFailure)
{
    if (under_sanitizer())
        GTEST_SKIP() << "a sanitizer's runtime needs address space of its own";
    // A process of its own: one that has run threads keeps their stacks
    // for the next, and those need no new address space.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(work_with_every_thread_refused()), testing::ExitedWithCode(0), "");
}
#endif

} // namespace
