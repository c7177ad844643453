// trace_fan.cpp -- fans of rays across the aperture, and many rays traced
// on many threads.
#include <algorithm>
#include <cmath>
#include <thread>

#include "angle.h"
#include "format.h"
#include "thread_start.h"
#include "trace.h"
#include "trace_lanes.h"

namespace grin {

std::string why_invalid_tilt(double angle_deg)
{
    if (!std::isfinite(angle_deg))
        return format_double(angle_deg) + " degrees is not a finite angle";
    if (!(std::fabs(angle_deg) < 90))
        return format_double(angle_deg) + " degrees would not travel towards +z: need |angle| < 90";
    return {};
}

Invalid why_invalid_fan(int count, double angle_deg)
{
    if (count < 1)
        return {Invalid::Quantity::fan_count, "fan of " + std::to_string(count) + " rays: need at least one"};
    if (const std::string why = why_invalid_tilt(angle_deg); !why.empty())
        return {Invalid::Quantity::angle, "fan angle " + why};
    return {};
}

std::vector<Ray> ray_fan(const Element &element, int count, double angle_deg)
{
    std::vector<Ray> rays;
    if (!why_invalid_fan(count, angle_deg).empty())
        return rays;
    const double a = radians(angle_deg);
    const Vec3 d{0, std::sin(a), std::cos(a)};
    const Vec3 across{0, std::cos(a), -std::sin(a)};
    const Bounds b = bounds(element);
    const bool ball = element.kind == Element::Kind::ball;
    const Vec3 middle = ball ? element.ball.centre : Vec3{0, 0, 0};
    // Spaced across the rays, as focus's beam is, through the ball's centre
    // or the lens's front vertex.
    const Vec3 step = (ball ? element.ball.radius : element.lens.semi_diameter) * across;
    const double z_start = b.z_min - 0.5 * (b.z_max - b.z_min);
    rays.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Vec3 p = middle + (double(2 * i + 1 - count) / count) * step;
        rays.push_back({p - ((p.z - z_start) / d.z) * d, d});
    }
    return rays;
}

namespace {

// The rays are independent: each thread takes the next few by an atomic
// index and writes each result into its own slot of out (when there is
// one) and hands it to *done, so the results do not depend on which thread
// traced what.  With adjusted steps each thread traces its rays a few at a
// time in lockstep (trace_lanes.h).
void trace_on_threads(const IndexField &field, const Element &element, const std::vector<Ray> &rays,
                      const TraceOptions &options, unsigned threads, RayTrace *out, const RayDone *done)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr std::size_t chunk = tracing::RayQueue::chunk;
    const std::size_t chunks = (rays.size() + chunk - 1) / chunk;
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));
    tracing::RayQueue queue(rays.size());
    auto work = [&] {
        if (!(options.step > 0))
            return tracing::trace_in_lanes(field, element, rays.data(), queue, options, out, tracing::lanes, done);
        std::size_t first = 0, last = 0, i;
        while (queue.take(&first, &last, &i)) {
            RayTrace t = trace_ray(field, element, rays[i], options);
            if (done)
                (*done)(i, t);
            if (out)
                out[i] = std::move(t);
        }
    };
    run_on_threads(threads, work);
}

} // namespace

std::vector<RayTrace> trace_rays(const IndexField &field, const Element &element,
                                 const std::vector<Ray> &rays, const TraceOptions &options,
                                 unsigned threads, const RayDone &done)
{
    std::vector<RayTrace> traces(rays.size());
    trace_on_threads(field, element, rays, options, threads, traces.data(), done ? &done : nullptr);
    return traces;
}

void trace_rays_each(const IndexField &field, const Element &element, const std::vector<Ray> &rays,
                     const TraceOptions &options, unsigned threads, const RayDone &done)
{
    trace_on_threads(field, element, rays, options, threads, nullptr, &done);
}

} // namespace grin
