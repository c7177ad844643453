// call_board.h -- where the work is, for a parent process that times each
// call into the plug-in and names the one that crashed, ended the process
// or never returned.
//
// Every call into the plug-in is marked (PluginCall) on a slot of the
// calling thread in a call board: the slot's count is odd while the call
// runs, and the point it is at lies beside it.  A worker process puts the
// board in memory its parent shares (worker/), so the parent reads it while
// the worker runs and after it died, and no message is sent per call.
// Without a worker, as in the unit tests, the board is this process's own.
#ifndef GRINPROBE_CALL_BOARD_H
#define GRINPROBE_CALL_BOARD_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace grin {

// One thread's calls.  Only its thread writes calls and point; anyone may
// read them (a reader takes calls, the point, then calls again, and trusts
// the point when both reads agree).
struct alignas(64) CallSlot {
    std::atomic<std::uint32_t> taken;     // a living thread owns this slot
    std::atomic<std::uint32_t> calls;     // calls begun and ended: odd while one runs
    std::atomic<std::uint32_t> has_point; // the running call is at `point`
    std::atomic<std::uint64_t> point[3];  // the point's three doubles, as bits
};

// Lock-free, so that the board works across processes.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
              "the call board needs lock-free atomics");

struct CallBoard {
    // More than the most threads a command starts (256 trace threads, 64
    // in the threads check) and the main thread.
    static constexpr std::size_t slot_count = 320;
    CallSlot slots[slot_count];
};

// The board this process marks its calls on from now on: a worker's shared
// one, set before any call is made.  Null: the process's own.
void use_call_board(CallBoard *board);

// A point's bits and back, as the board keeps them.
inline std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double from_bits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

namespace call_board_detail {
// This thread's slot, taken on its first call, and its count (only this
// thread writes it).  Plain thread-local storage, set up by nothing: the
// marks cost a few stores on every call, so they are inline.
struct SlotHolder {
    CallSlot *slot;
    std::uint32_t calls;
};
#if defined(_WIN32)
extern thread_local SlotHolder holder;
#else
extern __thread SlotHolder holder;
#endif
CallSlot &take_slot(); // the first call's: a free slot of the board
} // namespace call_board_detail

// A call into the plug-in on this thread, from construction to destruction:
// loading, a type query, an evaluation at a point, unloading.
class PluginCall {
public:
    PluginCall() : slot_(begin(nullptr)) {}
    explicit PluginCall(const std::array<double, 3> &point) : slot_(begin(&point)) {}
    ~PluginCall() { slot_->calls.store(++call_board_detail::holder.calls, std::memory_order_release); }
    PluginCall(const PluginCall &) = delete;
    PluginCall &operator=(const PluginCall &) = delete;

    // Marks the start of a call that never ends here: the process's exit,
    // which runs what the plug-in left to run at exit.
    static void begin_without_end() { begin(nullptr); }

private:
    static CallSlot *begin(const std::array<double, 3> *point)
    {
        call_board_detail::SlotHolder &h = call_board_detail::holder;
        CallSlot &s = h.slot ? *h.slot : call_board_detail::take_slot();
        if (point) {
            // Copied first: stored through atomics, the caller's array would
            // be read again after each store (it might alias), which costs
            // more than the call itself in a tight loop.
            const std::array<double, 3> p = *point;
            s.point[0].store(bits_of(p[0]), std::memory_order_relaxed);
            s.point[1].store(bits_of(p[1]), std::memory_order_relaxed);
            s.point[2].store(bits_of(p[2]), std::memory_order_relaxed);
        }
        s.has_point.store(point ? 1 : 0, std::memory_order_relaxed);
        // Release: a reader that sees the odd count sees the point stored before it.
        s.calls.store(++h.calls, std::memory_order_release);
        return &s;
    }

    CallSlot *slot_;
};

// A thread the plug-in ends inside a call (pthread_exit, which unwinds the
// stack through the PluginCall and ends the call on the way): the call is
// marked as running again and the thread waits for ever, for a call that
// never returns is a hang, whatever ended its thread.  Without it, whoever
// waits for the thread's work would wait untimed, or go on without it.
[[noreturn]] void hold_thread_ended_in_call();

// Calls call(), a call into the plug-in that marks itself with a PluginCall.
template <typename Call>
inline void call_plugin(Call &&call)
{
#if defined(__GLIBCXX__) && !defined(_WIN32)
    try {
        call();
    } catch (abi::__forced_unwind &) {
        hold_thread_ended_in_call();
    }
#else
    // No system here ends a thread by unwinding it: ExitThread leaves the
    // PluginCall unended, the call running.
    call();
#endif
}

} // namespace grin

#endif
