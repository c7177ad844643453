// bench_measure.h -- what bench measures: evaluations per second on 1..N
// threads, the tracer's rays per second and evaluations per ray on one
// thread (and its time per evaluation against one dependent call), fans of
// rays on many threads, a focus run, an image run, a design run and
// tolerance trials.
#ifndef GRINPROBE_BENCH_MEASURE_H
#define GRINPROBE_BENCH_MEASURE_H

#include <string>
#include <vector>

#include "bench_command.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// Evaluations on `threads` threads at once.
struct Throughput {
    unsigned threads;
    double per_second; // evaluations, all threads together
    double ns_per_call; // on one thread
};

// A fan of rays traced through the sample ball on one thread, default
// settings (as trace takes them: a few rays at a time in lockstep).
struct TraceCost {
    bool measured = false;
    std::string why_not;   // when not measured
    double radius = 0;     // of the ball traced
    int rays = 0;          // in the fan
    double rays_per_second = 0;
    double evaluations_per_ray = 0; // the module's calls, the entry's and the exit's included
    double ns_per_evaluation = 0;   // the tracing time over those calls
};

// A fan of many rays through that ball on `threads` threads.
struct FanRate {
    unsigned threads;
    double rays_per_second;
};

// A default focus run on that ball.
struct FocusCost {
    bool measured = false;
    int rays = 0;          // traced in one run
    double ms_per_run = 0; // wall time, rays on every core
};

// An image run on that ball, at a beam of 0.3 of its radius (the default
// 0.9 is geometric for the sample ball).
struct ImageCost {
    bool measured = false;
    double aperture = 0;   // of the beam
    double ms_per_run = 0; // wall time: focus's beam, then the image, on every core
};

// One design run on that ball: EFL 1.3 R, n0 and a2..a4 varied, a beam of
// 0.7 R, the index within 1.45..1.8, on one thread (design's default);
// once, with --time 0.2 or more.
struct DesignCost {
    bool measured = false;
    double seconds = 0; // wall time of the search
    int evaluations = 0;
    bool converged = false;
};

// Tolerance studies of that ball at a beam of 0.3 of its radius: parts
// (focus's beam and a Strehl ratio each), the trials spread over every core.
struct ToleranceCost {
    bool measured = false;
    double aperture = 0;
    double trials_per_second = 0; // wall time, every core
};

// Everything bench measures, in one run.
struct BenchReport {
    std::vector<Throughput> evaluations;
    TraceCost trace;
    double ns_dependent = 0; // one evaluation that needs the one before
    double ratio = 0;        // the tracer's time per evaluation against it
    std::vector<FanRate> fan;
    int fan_rays = 0;
    FocusCost focus;
    ImageCost image;
    DesignCost design;
    ToleranceCost tolerance;
    unsigned threads = 1; // that focus, image and tolerance ran on

    double speed_up(const FanRate &r) const { return r.rays_per_second / fan.front().rays_per_second; }
};

// Every measurement, each for settings.seconds, on 1 to settings.threads
// threads (0: as many as the hardware has).
BenchReport measure_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings);

} // namespace grin

#endif
