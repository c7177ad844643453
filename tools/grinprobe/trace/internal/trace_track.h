// trace_track.h -- what a ray has done so far, as the phases of its trace
// (trace_ends.cpp, trace_ray.cpp) and the marches (trace_march.cpp,
// trace_rkn.cpp) record it, and the words its reason is written in.
#ifndef GRINPROBE_TRACE_TRACK_H
#define GRINPROBE_TRACE_TRACK_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "format.h"
#include "trace.h"
#include "trace_step.h"

namespace grin::tracing {

// Numbers and points in a ray's reason: six digits find the place and
// read quickly.
inline std::string reason_number(double v) { return format_with("%.6g", v); }
inline std::string reason_point(const Vec3 &p) { return point_text(to_array(p), "%.6g"); }

// A direction scaled so that its length neither overflows nor underflows.
inline Vec3 unit(const Vec3 &d)
{
    const double m = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    return normalized(d / m);
}

// Points kept for drawing: every stride-th, the stride doubling whenever
// the list reaches twice the wanted count, so the list stays between
// `wanted` and twice as many points whatever the step.
class PathRecorder {
public:
    PathRecorder(bool on, int wanted) : on_(on), wanted_(static_cast<std::size_t>(std::max(wanted, 2))) {}

    void add(const Vec3 &p)
    {
        if (!on_)
            return;
        if (!points_.empty() && ++skipped_ < stride_)
            return;
        skipped_ = 0;
        points_.push_back(p);
        if (points_.size() < 2 * wanted_)
            return;
        for (std::size_t i = 0; 2 * i < points_.size(); ++i)
            points_[i] = points_[2 * i];
        points_.resize((points_.size() + 1) / 2);
        stride_ *= 2;
    }

    void end(const Vec3 &p)
    {
        if (on_)
            points_.push_back(p);
    }

    std::vector<Vec3> take() { return std::move(points_); }

private:
    bool on_;
    std::size_t wanted_;
    std::size_t stride_ = 1, skipped_ = 0;
    std::vector<Vec3> points_;
};

// What a ray has done so far: its result as far as it goes, and what only
// the march needs.  The march's sums are in its own units (n over the
// entry's index); take_result() turns them into the result's.
struct Track {
    // Status, reason, entry, exit, direction and steps as they stand; the
    // step range once a step was advanced by (step_min is HUGE_VAL until
    // then); the optical path, drift and path are filled at the end.
    RayTrace ray;
    double n_ref = 1;     // the entry's index: the march's unit
    double path = 0;      // integral of n^2 dt
    double drift = 0;     // largest | |T| - n |
    double stall = 0;     // largest | |T| - n | / n, where n was stall_n ...
    double stall_n = 0;
    Vec3 stall_at{};      // ... at this point
    double length = 0;    // of the path so far
    double magnification = 1; // of a direction error by the refraction out
    PathRecorder recorder{false, 0};

    Track() { ray.step_min = HUGE_VAL; }

    // A new pass from the entry: what the last one found along the way is
    // forgotten; the entry, the evaluations and the steps are kept.
    void restart(const TraceOptions &options)
    {
        ray.step_min = HUGE_VAL;
        ray.step_max = 0;
        path = drift = stall = stall_n = length = 0;
        magnification = 1;
        recorder = PathRecorder(options.keep_path, options.path_points);
        recorder.add(ray.entry);
    }

    void advanced(double step)
    {
        ray.step_min = std::min(ray.step_min, step);
        ray.step_max = std::max(ray.step_max, step);
    }
    void note_drift(const Sample &s, const Vec3 &T)
    {
        const double d = std::fabs(norm(T) - s.n);
        drift = std::max(drift, d);
        if (d > stall * s.n) {
            stall = d / s.n;
            stall_n = s.n * n_ref;
            stall_at = s.r;
        }
    }

    // The result: the optical path and the drift in lengths, the points
    // recorded, the step range 0 to 0 when no step was advanced by.
    RayTrace take_result()
    {
        RayTrace result = std::move(ray);
        result.optical_path = path * n_ref;
        result.drift = drift * n_ref;
        if (!(result.step_max > 0))
            result.step_min = 0;
        result.path = recorder.take();
        return result;
    }
};

// Why a ray stopped before it left.
struct Stop {
    RayStatus status;
    std::string reason;
};

// How the ray ended.
inline Track &end(Track &t, RayStatus status, std::string reason)
{
    t.ray.status = status;
    t.ray.reason = std::move(reason);
    return t;
}

} // namespace grin::tracing

#endif
