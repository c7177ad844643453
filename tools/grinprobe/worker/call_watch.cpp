// call_watch.cpp -- the board's slots read without a lock: a call's count,
// its point, the count again.
#include "call_watch.h"

#include <algorithm>

namespace grin {

CallWatch::CallWatch(const CallBoard &board) : board_(board), seen_(CallBoard::slot_count) {}

std::vector<RunningCall> CallWatch::look()
{
    const Clock::time_point now = Clock::now();
    std::vector<RunningCall> running;
    for (std::size_t i = 0; i < CallBoard::slot_count; ++i) {
        const CallSlot &slot = board_.slots[i];
        const std::uint32_t calls = slot.calls.load(std::memory_order_acquire);
        if (seen_[i].calls != calls)
            seen_[i] = {calls, now};
        if (calls % 2 == 0)
            continue;
        RunningCall call;
        call.seconds = std::chrono::duration<double>(now - seen_[i].since).count();
        if (slot.has_point.load(std::memory_order_relaxed)) {
            std::array<double, 3> p;
            for (int k = 0; k < 3; ++k)
                p[k] = from_bits(slot.point[k].load(std::memory_order_relaxed));
            // Still the same call: the point read belongs to it.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.calls.load(std::memory_order_acquire) == calls)
                call.point = p;
        }
        running.push_back(call);
    }
    std::sort(running.begin(), running.end(),
              [](const RunningCall &a, const RunningCall &b) { return a.seconds > b.seconds; });
    return running;
}

} // namespace grin
