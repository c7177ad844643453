// thread_start.h -- threads the system may refuse to start (a limit on
// processes, `ulimit -u`, counts threads too): the work goes on on those
// that did start, and the command says so once.
#ifndef GRINPROBE_THREAD_START_H
#define GRINPROBE_THREAD_START_H

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace grin {

// Runs work() on `threads` threads, this one among them, and waits for all
// of them; on as many as the system starts when it starts fewer (work()
// must give the same whatever their count, as each pool here does).
void run_on_threads(unsigned threads, const std::function<void()> &work);

// Threads that run at once, each work(t) for its t = 0, 1, ...: as many of
// `count` as the system starts (started() says how many; the caller judges
// and notes a shortfall, for a measure on fewer threads may be no measure).
// None runs on this thread, which is free to time them; joined by join()
// or at the end of the gang's life.  For the pools that run a given number
// of threads side by side for a time (check's threads, bench's
// throughput); work split by index goes to parallel_for.
class ThreadGang {
public:
    ThreadGang(unsigned count, const std::function<void(unsigned t)> &work);
    ~ThreadGang() { join(); }
    ThreadGang(const ThreadGang &) = delete;
    ThreadGang &operator=(const ThreadGang &) = delete;

    unsigned started() const { return static_cast<unsigned>(threads_.size()); }
    void join();

private:
    std::vector<std::thread> threads_;
};

// Notes that `wanted` threads were asked for and only `started` could be had.
void note_thread_shortfall(unsigned wanted, unsigned started);

// "cannot start 15 threads (resource limit): ran on 1" for the largest
// shortfall since the process began; "" when there was none.
std::string thread_shortfall();

} // namespace grin

#endif
