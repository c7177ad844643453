// trace_lanes.h -- rays with adjusted steps traced a few at a time in
// lockstep on one thread, so that the independent evaluations of their
// steps overlap in the processor (a call of the field is bound by its
// latency, not by its work).
#ifndef GRINPROBE_TRACE_LANES_H
#define GRINPROBE_TRACE_LANES_H

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "trace.h"

namespace grin::tracing {

// Rays in lockstep on each thread.  Each ray's arithmetic is the same
// whatever runs beside it, so the results do not depend on this.
inline constexpr int lanes = 8;

// The rays' indices, handed out in chunks to any number of threads.
class RayQueue {
public:
    static constexpr std::size_t chunk = 8;

    explicit RayQueue(std::size_t count) : count_(count) {}

    // The next index for a thread whose chunk is [*first, *last): false
    // when every ray has been handed out.
    bool take(std::size_t *first, std::size_t *last, std::size_t *index)
    {
        if (*first == *last) {
            *first = next_.fetch_add(chunk, std::memory_order_relaxed);
            if (*first >= count_) {
                *first = *last = count_;
                return false;
            }
            *last = std::min(*first + chunk, count_);
        }
        *index = (*first)++;
        return true;
    }

private:
    std::size_t count_;
    std::atomic<std::size_t> next_{0};
};

// Traces the rays that this thread takes from the queue, with adjusted
// steps (options.step 0), in `lane_count` lanes (1, 2, 4 or 8); each result
// for rays[i] handed to *done when there is one, then into out[i] when out
// is not null.
void trace_in_lanes(const IndexField &field, const Element &element, const Ray *rays, RayQueue &queue,
                    const TraceOptions &options, RayTrace *out, int lane_count = lanes,
                    const RayDone *done = nullptr);

} // namespace grin::tracing

#endif
