// bench_measure.cpp -- the measurements, each for a given time.
#include "bench_measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "evaluation.h"
#include "design.h"
#include "focus.h"
#include "image.h"
#include "image_from_focus.h"
#include "plugin_field.h"
#include "random_points.h"
#include "thread_start.h"
#include "tolerance_command.h"
#include "trace.h"

namespace grin {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `once` run again and again for `seconds`, at least once: how often and
// for how long; runs 0 when `once` said it could not (returned false).
struct Repeated {
    unsigned long long runs = 0;
    double seconds = 0;
};

template <class Once>
Repeated repeat_for(double seconds, Once &&once)
{
    Repeated r;
    const Clock::time_point start = Clock::now();
    do {
        if (!once())
            return {};
        ++r.runs;
        r.seconds = seconds_since(start);
    } while (r.seconds < seconds);
    return r;
}

// threads threads evaluate for `seconds`, each into outputs of its own.
Throughput measure_evaluations(const Plugin &plugin, const Profile &profile,
                               const std::vector<std::array<double, 3>> &points, unsigned threads,
                               double seconds)
{
    const EvaluatorFn eval = plugin.evaluator();
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<unsigned long long> calls(threads, 0);
    const auto count_calls = [&](unsigned t) {
        unsigned long long count = 0;
        ready.fetch_add(1);
        while (!go.load())
            std::this_thread::yield();
        while (!stop.load(std::memory_order_relaxed)) {
            for (const std::array<double, 3> &p : points)
                evaluate(eval, profile, p);
            count += points.size();
        }
        calls[t] = count;
    };
    ThreadGang gang(threads, count_calls);
    if (gang.started() < threads) {
        // A measure on fewer threads than asked would be another measure.
        stop.store(true);
        go.store(true);
        gang.join();
        throw std::runtime_error("cannot start " + std::to_string(threads) + " threads (resource limit)");
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true);
    for (double elapsed = 0; elapsed < seconds; elapsed = seconds_since(start))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.1, seconds - elapsed)));
    stop.store(true);
    gang.join();
    const double elapsed = seconds_since(start);
    unsigned long long total = 0;
    for (const unsigned long long c : calls)
        total += c;
    return {threads, static_cast<double>(total) / elapsed, elapsed * threads * 1e9 / static_cast<double>(total)};
}

// ns per evaluation when each call needs the one before, as the stages of
// a Runge-Kutta step do: the next point takes a dependency on the last
// result (times zero, which keeps its value for finite results) so the
// calls cannot overlap.
double measure_dependent_evaluation(const Plugin &plugin, const Profile &profile,
                                    const std::vector<std::array<double, 3>> &points, double seconds)
{
    const EvaluatorFn eval = plugin.evaluator();
    Evaluation e{0, {0, 0, 0}};
    volatile double zero = 0;
    const double z = zero;
    const Repeated r = repeat_for(seconds, [&] {
        for (const std::array<double, 3> &p : points)
            e = evaluate(eval, profile, {p[0] + z * e.ngradn[0], p[1] + z * e.ngradn[1], p[2] + z * e.n});
        return true;
    });
    return r.seconds * 1e9 / static_cast<double>(r.runs * points.size());
}

// The sample ball, or why there is none (k = 0).
bool sample_ball(const Profile &profile, Element *element, std::string *why_not)
{
    const double zc = 1 / profile.coef[4];
    if (!std::isfinite(zc)) {
        *why_not = "the profile has no centre (k = 0): no ball to trace";
        return false;
    }
    element->kind = Element::Kind::ball;
    element->ball = {{0, 0, zc}, std::fabs(zc)};
    *why_not = why_invalid(*element);
    return why_not->empty();
}

// A fan of 1000 rays through a ball of radius 1/|k| about the profile's
// centre, on one thread, for `seconds` (at least once).
TraceCost measure_trace(const Plugin &plugin, const Profile &profile, double seconds)
{
    TraceCost cost;
    Element element{};
    if (!sample_ball(profile, &element, &cost.why_not))
        return cost;
    cost.radius = element.ball.radius;
    const std::vector<Ray> fan = ray_fan(element, 1000, 0);
    cost.rays = static_cast<int>(fan.size());

    std::atomic<unsigned long long> evaluations{0};
    const PluginField field(plugin.evaluator(), profile, &evaluations);
    const Repeated r = repeat_for(seconds, [&] {
        trace_rays(field.field(), element, fan, TraceOptions{}, 1);
        return true;
    });
    const unsigned long long fans = r.runs;
    const double elapsed = r.seconds;
    const double calls = static_cast<double>(evaluations.load());
    if (!(calls > 0)) {
        cost.why_not = "the tracer made no evaluations";
        return cost;
    }
    cost.measured = true;
    cost.rays_per_second = static_cast<double>(fans * fan.size()) / elapsed;
    cost.evaluations_per_ray = calls / static_cast<double>(fans * fan.size());
    cost.ns_per_evaluation = elapsed * 1e9 / calls;
    return cost;
}

// A fan of many rays through the sample ball traced once on each thread
// count (1, 2, 4, ... and max_threads): rays per second.  60000 rays at the
// default 0.2 s a measurement, fewer for shorter ones.
std::vector<FanRate> measure_fan(const Plugin &plugin, const Profile &profile, unsigned max_threads,
                                 double seconds, int *rays)
{
    std::vector<FanRate> rates;
    Element element{};
    std::string why_not;
    if (!sample_ball(profile, &element, &why_not))
        return rates;
    *rays = static_cast<int>(std::clamp(60000 * seconds / 0.2, 500.0, 60000.0));
    const std::vector<Ray> fan = ray_fan(element, *rays, 0);
    const PluginField field(plugin.evaluator(), profile);
    std::vector<unsigned> counts;
    for (unsigned t = 1; t < max_threads; t *= 2)
        counts.push_back(t);
    counts.push_back(max_threads);
    for (const unsigned t : counts) {
        const Clock::time_point start = Clock::now();
        const std::vector<RayTrace> traces = trace_rays(field.field(), element, fan, TraceOptions{}, t);
        rates.push_back({t, static_cast<double>(traces.size()) / seconds_since(start)});
    }
    return rates;
}

// Default focus runs on the same ball on `threads` threads, for `seconds`
// (at least one run).
FocusCost measure_focus(const Plugin &plugin, const Profile &profile, unsigned threads, double seconds)
{
    FocusCost cost;
    Element element{};
    std::string why_not;
    FocusOptions options{};
    options.threads = threads;
    if (!sample_ball(profile, &element, &why_not) || !why_invalid(options, element).empty())
        return cost;
    const PluginField field(plugin.evaluator(), profile);
    const Repeated r = repeat_for(seconds, [&] {
        cost.rays = analyse_focus(field.field(), element, options).rays;
        return true;
    });
    cost.measured = true;
    cost.ms_per_run = r.seconds * 1e3 / static_cast<double>(r.runs);
    return cost;
}

// Image runs on the same ball at a beam of 0.3 of its radius, on
// `threads` threads, for `seconds` (at least one run).
ImageCost measure_image(const Plugin &plugin, const Profile &profile, unsigned threads, double seconds)
{
    ImageCost cost;
    Element element{};
    std::string why_not;
    if (!sample_ball(profile, &element, &why_not))
        return cost;
    FocusOptions options;
    options.aperture = 0.3 * element.ball.radius;
    options.threads = threads;
    if (!why_invalid(options, element).empty())
        return cost;
    ImageOptions image_options;
    image_options.threads = threads;
    const PluginField field(plugin.evaluator(), profile);
    const Repeated r = repeat_for(seconds, [&] {
        const FocusResult focus = analyse_focus(field.field(), element, options);
        if (!(focus.first.na > 0) || !std::isfinite(focus.best_focus))
            return false;
        return analyse_image(image_pupil_of(focus, options, element), image_options).sampling.why_not.empty();
    });
    if (r.runs == 0)
        return cost;
    cost.measured = true;
    cost.aperture = options.aperture;
    cost.ms_per_run = r.seconds * 1e3 / static_cast<double>(r.runs);
    return cost;
}

DesignCost measure_design(const Plugin &plugin, const Profile &profile)
{
    DesignCost cost;
    DesignTask task;
    std::string why_not;
    if (!sample_ball(profile, &task.element, &why_not))
        return cost;
    const double radius = task.element.ball.radius;
    task.start = profile;
    task.efl = 1.3 * radius;
    task.beam.aperture = 0.7 * radius;
    task.vary = {DesignName::n0, DesignName::a2, DesignName::a3, DesignName::a4};
    task.limits = {true, 1.45, 1.8, false, -1};
    task.beam.threads = 1;
    const WithField with_field = [&](const Profile &p, const std::function<void(const IndexField &)> &use) {
        const PluginField field(plugin.evaluator(), p);
        use(field.field());
    };
    const DesignResult r = search_design(task, with_field);
    cost.measured = true;
    cost.seconds = r.seconds;
    cost.evaluations = r.evaluations;
    cost.converged = r.converged;
    return cost;
}

// Studies of 4 trials a thread with the tolerances of the manual's
// example, on `threads` threads, for `seconds` (at least one study).
ToleranceCost measure_tolerance(const Plugin &plugin, const Profile &profile, unsigned threads, double seconds)
{
    ToleranceCost cost;
    StudySettings s;
    std::string why_not;
    if (!sample_ball(profile, &s.nominal.element, &why_not))
        return cost;
    s.nominal.profile = profile;
    s.beam.options.aperture = 0.3 * s.nominal.element.ball.radius;
    if (!why_invalid(s.beam.options, s.nominal.element).empty())
        return cost;
    for (const auto &[p, d] : {std::pair{Parameter::n0, 5e-4}, {Parameter::a2, 2e-5}, {Parameter::k, 2e-3},
                               {Parameter::radius, 5e-3}}) {
        s.tolerances.delta[static_cast<int>(p)] = d;
        s.tolerances.given[static_cast<int>(p)] = true;
    }
    if (!why_impossible(s.nominal, s.tolerances, s.beam.options).empty())
        return cost;
    s.threads = threads;
    s.trials = 4 * threads;
    const PartEvaluator parts = parts_through(plugin);
    const Repeated r = repeat_for(seconds, [&] { return run_study(s, parts, false).nominal.why_none.empty(); });
    if (r.runs == 0)
        return cost;
    cost.measured = true;
    cost.aperture = s.beam.options.aperture;
    cost.trials_per_second = static_cast<double>(r.runs * s.trials) / r.seconds;
    return cost;
}

} // namespace

BenchReport measure_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings)
{
    BenchReport b;
    const unsigned max_threads =
        settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::vector<std::array<double, 3>> points = random_points({-1, -1, -1, 1, 1, 1}, 256, 1);
    for (unsigned t = 1; t <= max_threads; ++t)
        b.evaluations.push_back(measure_evaluations(plugin, profile, points, t, settings.seconds));
    b.trace = measure_trace(plugin, profile, settings.seconds);
    // A ray's evaluations mostly depend on the ones before: against one
    // dependent call, not a call's worth of throughput, the tracer's time
    // per evaluation tells what it adds (below 1: its rays in lockstep
    // overlap their calls).
    b.ns_dependent = measure_dependent_evaluation(plugin, profile, points, settings.seconds);
    b.ratio = b.trace.ns_per_evaluation / b.ns_dependent;
    b.fan = measure_fan(plugin, profile, max_threads, settings.seconds, &b.fan_rays);
    b.focus = measure_focus(plugin, profile, max_threads, settings.seconds);
    b.image = measure_image(plugin, profile, max_threads, settings.seconds);
    if (settings.seconds >= 0.2)
        b.design = measure_design(plugin, profile);
    b.tolerance = measure_tolerance(plugin, profile, max_threads, settings.seconds);
    b.threads = max_threads;
    return b;
}

} // namespace grin
