// call_board.cpp -- the call board's slots, one per living thread.
#include "call_board.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace grin {

namespace {

CallBoard own_board;
std::atomic<CallBoard *> board{&own_board};
// For the threads that find every slot taken: marked, but seen by nobody.
CallSlot unseen_slot;

// A slot goes back to the board when its thread ends, unless the thread
// ends in a call (the process is exiting from inside one).  Through the
// system's thread-exit callbacks: a thread_local with a destructor corrupts
// the heap at thread exit with mingw's winpthreads.
void release(void *slot)
{
    CallSlot *s = static_cast<CallSlot *>(slot);
    if (s && s != &unseen_slot && s->calls.load(std::memory_order_relaxed) % 2 == 0)
        s->taken.store(0, std::memory_order_release);
}

#if defined(_WIN32)
void NTAPI release_at_exit(void *slot) { release(slot); }

void release_when_thread_ends(CallSlot *slot)
{
    static const DWORD index = FlsAlloc(release_at_exit);
    if (index != FLS_OUT_OF_INDEXES)
        FlsSetValue(index, slot);
}
#else
void release_when_thread_ends(CallSlot *slot)
{
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, release) == 0;
    if (made)
        pthread_setspecific(key, slot);
}
#endif

} // namespace

namespace call_board_detail {

#if defined(_WIN32)
thread_local SlotHolder holder{nullptr, 0};
#else
__thread SlotHolder holder{nullptr, 0};
#endif

CallSlot &take_slot()
{
    CallSlot *slot = &unseen_slot;
    CallBoard *b = board.load(std::memory_order_acquire);
    for (CallSlot &s : b->slots) {
        std::uint32_t free = 0;
        if (s.taken.load(std::memory_order_relaxed) == 0 &&
            s.taken.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) {
            release_when_thread_ends(&s);
            slot = &s;
            break;
        }
    }
    holder.slot = slot;
    // Counting on from the last owner's count: a reader never sees an old
    // call's count come back as a new call's.
    holder.calls = slot->calls.load(std::memory_order_relaxed);
    return *slot;
}

} // namespace call_board_detail

void use_call_board(CallBoard *b) { board.store(b ? b : &own_board, std::memory_order_release); }

void hold_thread_ended_in_call()
{
    call_board_detail::SlotHolder &h = call_board_detail::holder;
    if (h.slot)
        h.slot->calls.store(++h.calls, std::memory_order_release); // odd: running, at the point it had
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace grin
