// thread_start.h -- threads the system may refuse to start (a limit on
// processes, `ulimit -u`, counts threads too): the work goes on on those
// that did start, and the command says so once.
#ifndef GRINPROBE_THREAD_START_H
#define GRINPROBE_THREAD_START_H

#include <functional>
#include <string>

namespace grin {

// Runs work() on `threads` threads, this one among them, and waits for all
// of them; on as many as the system starts when it starts fewer (work()
// must give the same whatever their count, as each pool here does).
void run_on_threads(unsigned threads, const std::function<void()> &work);

// Notes that `wanted` threads were asked for and only `started` could be had.
void note_thread_shortfall(unsigned wanted, unsigned started);

// "cannot start 15 threads (resource limit): ran on 1" for the largest
// shortfall since the process began; "" when there was none.
std::string thread_shortfall();

} // namespace grin

#endif
