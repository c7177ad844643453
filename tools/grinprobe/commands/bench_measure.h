// bench_measure.h -- what bench measures: evaluations per second on 1..N
// threads, the cost of one Runge-Kutta step of the tracer against the three
// evaluations it needs, fans of rays on many threads, a focus run and an
// image run.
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

// A fan of rays traced through the sample ball on one thread, step by step.
struct StepCost {
    bool measured = false;
    std::string why_not;   // when not measured
    double radius = 0;     // of the ball traced
    int rays = 0;          // in the fan
    double rays_per_second = 0;
    double steps_per_fan = 0;
    double evaluations_per_step = 0;
    double ns_per_step = 0;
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

// Everything bench measures, in one run.
struct BenchReport {
    std::vector<Throughput> evaluations;
    StepCost step;
    double ns_three = 0; // three dependent evaluations
    double ratio = 0;    // one step against them
    std::vector<FanRate> fan;
    int fan_rays = 0;
    FocusCost focus;
    ImageCost image;
    unsigned cores = 1;

    double speed_up(const FanRate &r) const { return r.rays_per_second / fan.front().rays_per_second; }
};

// Every measurement, each for settings.seconds, on 1 to settings.threads
// threads (0: as many as the hardware has).
BenchReport measure_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings);

} // namespace grin

#endif
