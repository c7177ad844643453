// progress.cpp -- the call board's slots, one per living thread, and the
// one listener, if any.
#include "progress.h"

#include <cstring>

namespace grin {

namespace {

CallBoard own_board;
std::atomic<CallBoard *> board{&own_board};
// For a thread that finds every slot taken: marked, but seen by nobody.
thread_local CallSlot unseen_slot;

std::atomic<ProgressListener *> listener{nullptr};

// This thread's slot, taken on its first call and given back when it ends.
struct SlotHolder {
    CallSlot *slot = nullptr;
    std::uint32_t calls = 0; // what slot->calls holds; only this thread writes it

    CallSlot &get()
    {
        if (!slot) {
            slot = take();
            // Counting on from the last owner's count: a reader never sees
            // an old call's count come back as a new call's.
            calls = slot->calls.load(std::memory_order_relaxed);
        }
        return *slot;
    }
    static CallSlot *take()
    {
        CallBoard *b = board.load(std::memory_order_acquire);
        for (CallSlot &s : b->slots) {
            std::uint32_t free = 0;
            if (s.taken.load(std::memory_order_relaxed) == 0 &&
                s.taken.compare_exchange_strong(free, 1, std::memory_order_acq_rel))
                return &s;
        }
        return &unseen_slot;
    }
    ~SlotHolder()
    {
        // A slot left in a call (the process is exiting) stays as it is.
        if (slot && slot != &unseen_slot && calls % 2 == 0)
            slot->taken.store(0, std::memory_order_release);
    }
};

thread_local SlotHolder holder;

CallSlot *begin_call(const std::array<double, 3> *point)
{
    CallSlot &s = holder.get();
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
