// progress.cpp -- the call board's slots, one per living thread, and the
// one listener, if any.
#include "progress.h"

#include <cstring>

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

std::atomic<ProgressListener *> listener{nullptr};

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

CallSlot *take_slot()
{
    CallBoard *b = board.load(std::memory_order_acquire);
    for (CallSlot &s : b->slots) {
        std::uint32_t free = 0;
        if (s.taken.load(std::memory_order_relaxed) == 0 &&
            s.taken.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) {
            release_when_thread_ends(&s);
            return &s;
        }
    }
    return &unseen_slot;
}

// This thread's slot, taken on its first call, and its count (only this
// thread writes it).  Trivially destructible.
struct SlotHolder {
    CallSlot *slot;
    std::uint32_t calls;
};
thread_local SlotHolder holder{nullptr, 0};

CallSlot &this_threads_slot()
{
    if (!holder.slot) {
        holder.slot = take_slot();
        // Counting on from the last owner's count: a reader never sees an
        // old call's count come back as a new call's.
        holder.calls = holder.slot->calls.load(std::memory_order_relaxed);
    }
    return *holder.slot;
}

CallSlot *begin_call(const std::array<double, 3> *point)
{
    CallSlot &s = this_threads_slot();
    if (point) {
        for (int i = 0; i < 3; ++i)
            s.point[i].store(bits_of((*point)[i]), std::memory_order_relaxed);
    }
    s.has_point.store(point ? 1 : 0, std::memory_order_relaxed);
    // Release: a reader that sees the odd count sees the point stored before it.
    s.calls.store(++holder.calls, std::memory_order_release);
    return &s;
}

} // namespace

void use_call_board(CallBoard *b) { board.store(b ? b : &own_board, std::memory_order_release); }

PluginCall::PluginCall() : slot_(begin_call(nullptr)) {}

PluginCall::PluginCall(const std::array<double, 3> &point) : slot_(begin_call(&point)) {}

PluginCall::~PluginCall() { slot_->calls.store(++holder.calls, std::memory_order_release); }

void PluginCall::begin_without_end() { begin_call(nullptr); }

std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

void listen_to_progress(ProgressListener *l) { listener.store(l); }

void progress_phase(const std::string &what)
{
    if (ProgressListener *l = listener.load())
        l->phase(what);
}

} // namespace grin
