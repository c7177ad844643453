// bench.cpp -- evaluations per second on 1..N threads, and the cost of one
// Runge-Kutta step of the tracer against the three evaluations it needs.
#include "bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "command_output.h"
#include "commands.h"
#include "evaluation.h"
#include "focus.h"
#include "json_output.h"
#include "plugin_field.h"
#include "table.h"
#include "trace.h"

namespace grin {

namespace {

using Clock = std::chrono::steady_clock;

// Times a plug-in's evaluator and the tracing built on it, then prints the figures as CSV, JSON or
// text. run_bench has measure_all fill one BenchReport and then hands it to a single printer, so
// no printing falls inside a timed interval. The evaluator is timed on 1 to N threads and again as
// a chain of dependent calls; steps, fan and focus all use one sample ball derived from the
// profile and stay unmeasured when it cannot be built. Intervals are read from a steady clock, so
// a change of the system time cannot distort them.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One row of the thread table. measure_evaluations fills it by position, so the order of the
// fields matters.
struct Throughput {
    unsigned threads;
    double per_second; // evaluations, all threads together
    // Thread time rather than wall time: 2e8 calls by 4 threads in 1 s give 2e8 per second, but 1
    // * 4 * 1e9 / 2e8 = 20 ns a call.
    double ns_per_call; // on one thread
};

// threads threads evaluate for `seconds`, each into outputs of its own.
Throughput measure_evaluations(const Plugin &plugin, const Profile &profile,
                               const std::vector<std::array<double, 3>> &points, unsigned threads,
                               double seconds)
{
    const EvaluatorFn eval = plugin.evaluator();
    // Together with go this forms a starting gate: each thread reports in and then waits, so the
    // cost of creating threads stays out of the measurement.
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false}, stop{false};
    // Sized before the threads start, so no slot moves under them. Each thread writes its own slot
    // once, and join makes that write visible to the sum below.
    std::vector<unsigned long long> calls(threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Counted in a local and stored once at the end, which keeps the timed loop from
            // writing to memory that neighbouring threads also write.
            unsigned long long count = 0;
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            // Relaxed order is enough because the flag carries no data. It is looked at once per
            // pass over the points, so a thread still completes the pass it is in after stop is
            // set.
            while (!stop.load(std::memory_order_relaxed)) {
                for (const std::array<double, 3> &p : points)
                    evaluate(eval, profile, p);
                count += points.size();
            }
            calls[t] = count;
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    // Read before the gate opens, so no evaluation can run ahead of the clock.
    const Clock::time_point start = Clock::now();
    go.store(true);
    // Sleeps in slices of at most 0.1 s and trims the last one: 0.25 s becomes about 0.1, 0.1 and
    // 0.05. The loop condition keeps the remaining time positive.
    for (double elapsed = 0; elapsed < seconds; elapsed = seconds_since(start))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.1, seconds - elapsed)));
    stop.store(true);
    for (std::thread &th : pool)
        th.join();
    // Taken again after join, because the passes that were finishing when stop was set are in the
    // counts and their time must be too.
    const double elapsed = seconds_since(start);
    unsigned long long total = 0;
    for (const unsigned long long c : calls)
        total += c;
    return {threads, static_cast<double>(total) / elapsed, elapsed * threads * 1e9 / static_cast<double>(total)};
}

// ns per evaluation when each call needs the one before, as the three
// evaluations of a Runge-Kutta step do: the next point takes a dependency on
// the last result (times zero, which keeps its value for finite results) so
// the calls cannot overlap.
double measure_dependent_evaluation(const Plugin &plugin, const Profile &profile,
                                    const std::vector<std::array<double, 3>> &points, double seconds)
{
    const EvaluatorFn eval = plugin.evaluator();
    Evaluation e{0, {0, 0, 0}};
    // Read through a volatile, the zero is unknown to the compiler, which therefore cannot drop
    // the products below and with them the dependency between calls.
    volatile double zero = 0;
    const double z = zero;
    unsigned long long count = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    // The test comes last, so even a time of 0 gives one full pass and a count to divide by.
    do {
        for (const std::array<double, 3> &p : points) {
            e = evaluate(eval, profile, {p[0] + z * e.ngradn[0], p[1] + z * e.ngradn[1], p[2] + z * e.n});
        }
        count += points.size();
        // The clock is read once per pass, not per call, which spreads its cost over all the
        // points.
        elapsed = seconds_since(start);
    } while (elapsed < seconds);
    return elapsed * 1e9 / static_cast<double>(count);
}

// The sample ball, or why there is none (k = 0).
bool sample_ball(const Profile &profile, Element *element, std::string *why_not)
{
    // coef[4] is k. Division by 0 gives infinity, and so does a k so small that 1/k overflows,
    // such as 1e-309; isfinite turns both away.
    const double zc = 1 / profile.coef[4];
    if (!std::isfinite(zc)) {
        *why_not = "the profile has no centre (k = 0): no ball to trace";
        return false;
    }
    element->kind = Element::Kind::ball;
    // The sphere passes through the origin for either sign of k: k = -0.5 gives the centre (0, 0,
    // -2) and radius 2. A negative radius is avoided by fabs.
    element->ball = {{0, 0, zc}, std::fabs(zc)};
    *why_not = why_invalid(*element);
    // On success why_not is left empty; on failure it holds the reason, which the printers can
    // show.
    return why_not->empty();
}

// The figures mean something only when measured is true. Each early return of measure_step leaves
// it false and why_not filled.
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

// The sample fan through a ball of radius 1/|k| about the profile's centre.
StepCost measure_step(const Plugin &plugin, const Profile &profile, double seconds)
{
    StepCost cost;
    Element element{};
    if (!sample_ball(profile, &element, &cost.why_not))
        return cost;
    cost.radius = element.ball.radius;
    const std::vector<Ray> fan = ray_fan(element, 11, 0);
    cost.rays = static_cast<int>(fan.size());

    // Declared before the field that is given its address, so it outlives the field.
    std::atomic<unsigned long long> evaluations{0};
    const PluginField field(plugin.evaluator(), profile, &evaluations);
    const IndexField index = field.field();
    const TraceOptions options{};
    unsigned long long steps = 0, fans = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    // An empty fan leaves after one pass with no steps, and the check below then reports it
    // instead of looping until the time is up.
    do {
        for (const Ray &ray : fan)
            steps += static_cast<unsigned long long>(std::max(0, trace_ray(index, element, ray, options).steps));
        ++fans;
        elapsed = seconds_since(start);
    } while (elapsed < seconds && !fan.empty());
    // Guards the divisions by steps that follow.
    if (steps == 0) {
        cost.why_not = "the tracer took no Runge-Kutta steps";
        return cost;
    }
    cost.measured = true;
    // For example, 200 fans of 11 rays in 0.2 s are 2200 / 0.2 = 11000 rays per second.
    cost.rays_per_second = static_cast<double>(fans * fan.size()) / elapsed;
    cost.steps_per_fan = static_cast<double>(steps) / static_cast<double>(fans);
    // Spreads every evaluation counted through the field over the steps, including those the
    // tracer makes outside them.
    cost.evaluations_per_step = static_cast<double>(evaluations.load()) / static_cast<double>(steps);
    // The whole tracing time is charged to the steps, so the tracer's own arithmetic is in it as
    // well as the evaluations.
    cost.ns_per_step = elapsed * 1e9 / static_cast<double>(steps);
    return cost;
}

struct FanRate {
    unsigned threads;
    double rays_per_second;
};

// A fan of many rays through the sample ball traced once on each thread
// count (1, 2, 4, ... and max_threads): rays per second.  60000 rays at the
// default 0.2 s a measurement, fewer for shorter ones.
std::vector<FanRate> measure_fan(const Plugin &plugin, const Profile &profile, unsigned max_threads,
                                 double seconds, int *rays)
{
    // Returned empty when there is no sample ball; *rays is then left as the caller set it.
    std::vector<FanRate> rates;
    Element element{};
    std::string why_not;
    if (!sample_ball(profile, &element, &why_not))
        return rates;
    *rays = static_cast<int>(std::clamp(60000 * seconds / 0.2, 500.0, 60000.0));
    // The clamp above scales the fan with the time: 0.05 s gives 15000 rays, and 0.001 s would
    // give 300 but is raised to 500.
    const std::vector<Ray> fan = ray_fan(element, *rays, 0);
    // No evaluation counter is passed here, unlike in measure_step, so the threads have none to
    // update together.
    const PluginField field(plugin.evaluator(), profile);
    std::vector<unsigned> counts;
    // Stops short of max_threads, which is then added once: 8 gives 1, 2, 4, 8, while 6 gives 1,
    // 2, 4, 6 and 1 gives just 1.
    for (unsigned t = 1; t < max_threads; t *= 2)
        counts.push_back(t);
    counts.push_back(max_threads);
    // The count of 1 comes first, which makes the first rate the baseline that speed_up divides
    // by.
    for (const unsigned t : counts) {
        const Clock::time_point start = Clock::now();
        const std::vector<RayTrace> traces = trace_rays(field.field(), element, fan, TraceOptions{}, t);
        rates.push_back({t, static_cast<double>(traces.size()) / seconds_since(start)});
    }
    return rates;
}

struct FocusCost {
    bool measured = false;
    int rays = 0;          // traced in one run
    double ms_per_run = 0; // wall time, rays on every core
};

// Default focus runs on the same ball, for `seconds` (at least one run).
FocusCost measure_focus(const Plugin &plugin, const Profile &profile, double seconds)
{
    FocusCost cost;
    Element element{};
    std::string why_not;
    const FocusOptions options{};
    // The ball may be valid and still not suit the default focus options; in either case measured
    // stays false and no reason is kept.
    if (!sample_ball(profile, &element, &why_not) || !why_invalid(options, element).empty())
        return cost;
    const PluginField field(plugin.evaluator(), profile);
    unsigned long long runs = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        cost.rays = analyse_focus(field.field(), element, options).rays;
        ++runs;
        elapsed = seconds_since(start);
    } while (elapsed < seconds);
    cost.measured = true;
    // Runs are whole, so the last may overshoot the time; dividing the real elapsed time allows
    // for that: 3 runs in 0.24 s are 80 ms each.
    cost.ms_per_run = elapsed * 1e3 / static_cast<double>(runs);
    return cost;
}

// Everything bench measures, in one run.
struct BenchReport {
    std::vector<Throughput> evaluations;
    StepCost step;
    double ns_three = 0; // three dependent evaluations
    double ratio = 0;    // one step against them
    std::vector<FanRate> fan;
    int fan_rays = 0;
    FocusCost focus;
    unsigned cores = 1;

    // Needs a non-empty fan, so call it only while going through the fan's rows. 36000 rays/s
    // against 10000 on one thread is 3.6, and the first row is 1.
    double speed_up(const FanRate &r) const { return r.rays_per_second / fan.front().rays_per_second; }
};

// Runs the measurements one after another, so they do not compete for the cores. The thread table
// alone takes about max_threads times settings.seconds, or 1.6 s for 8 threads at 0.2 s.
BenchReport measure_all(const Plugin &plugin, const Profile &profile, const BenchSettings &settings)
{
    BenchReport b;
    // A setting of 0 means the hardware's count, which the standard library may report as 0 when
    // unknown; max keeps at least one thread.
    const unsigned max_threads =
        settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    // The same points serve the throughput runs and the dependent chain, so the two are timed on
    // equal inputs.
    const std::vector<std::array<double, 3>> points = random_points({-1, -1, -1, 1, 1, 1}, 256, 1);
    for (unsigned t = 1; t <= max_threads; ++t)
        b.evaluations.push_back(measure_evaluations(plugin, profile, points, t, settings.seconds));
    b.step = measure_step(plugin, profile, settings.seconds);
    // A step's three evaluations depend on each other, so their cost is
    // three dependent calls, not three calls' worth of throughput.
    b.ns_three = 3 * measure_dependent_evaluation(plugin, profile, points, settings.seconds);
    // A step of 90 ns against 60 ns for three dependent calls gives 1.5. The printers show it only
    // when the step was measured.
    b.ratio = b.step.ns_per_step / b.ns_three;
    b.fan = measure_fan(plugin, profile, max_threads, settings.seconds, &b.fan_rays);
    b.focus = measure_focus(plugin, profile, settings.seconds);
    // The hardware's count, whatever settings.threads says, since measure_focus passes no thread
    // count.
    b.cores = std::max(1u, std::thread::hardware_concurrency());
    return b;
}

// One value per row, keyed by quantity and threads, so a part that was not measured drops its rows
// without changing the columns.
void print_bench_csv(const BenchReport &b, std::ostream &out)
{
    print_csv_row({"quantity", "threads", "value"}, out);
    for (const Throughput &r : b.evaluations) {
        print_csv_row({"evaluations_per_second", std::to_string(r.threads), format_double(r.per_second)}, out);
        print_csv_row({"ns_per_call", std::to_string(r.threads), format_double(r.ns_per_call)}, out);
    }
    if (b.step.measured) {
        print_csv_row({"trace_rays_per_second", "1", format_double(b.step.rays_per_second)}, out);
        print_csv_row({"trace_evaluations_per_step", "1", format_double(b.step.evaluations_per_step)}, out);
        print_csv_row({"trace_ns_per_step", "1", format_double(b.step.ns_per_step)}, out);
        print_csv_row({"trace_step_over_three_evaluations", "1", format_double(b.ratio)}, out);
    }
    for (const FanRate &r : b.fan) {
        print_csv_row({"fan_rays_per_second", std::to_string(r.threads), format_double(r.rays_per_second)}, out);
        print_csv_row({"fan_speed_up", std::to_string(r.threads), format_double(b.speed_up(r))}, out);
    }
    if (b.focus.measured)
        print_csv_row({"focus_ms_per_run", std::to_string(b.cores), format_double(b.focus.ms_per_run)}, out);
}

void print_bench_json(const Plugin &plugin, const BenchReport &b, std::ostream &out)
{
    Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()}};
    // This reference into doc is used up before the next key is added, so it does not matter
    // whether adding keys moves the values.
    Json &evaluations = doc["evaluations"] = Json::array();
    for (const Throughput &r : b.evaluations)
        evaluations.push_back({{"threads", r.threads}, {"per_second", r.per_second}, {"ns_per_call", r.ns_per_call}});
    // The trace key is present either way, holding the figures or the reason there are none; fan
    // and focus are left out when missing.
    if (b.step.measured)
        doc["trace"] = {{"ball_radius", b.step.radius},
                        {"rays", b.step.rays},
                        {"rays_per_second", b.step.rays_per_second},
                        {"steps_per_fan", b.step.steps_per_fan},
                        {"evaluations_per_step", b.step.evaluations_per_step},
                        {"ns_per_step", b.step.ns_per_step},
                        {"ns_per_three_evaluations", b.ns_three},
                        {"step_over_three_evaluations", b.ratio}};
    else
        doc["trace"] = {{"not_measured", b.step.why_not}};
    if (!b.fan.empty()) {
        Json rates = Json::array();
        for (const FanRate &r : b.fan)
            rates.push_back({{"threads", r.threads}, {"rays_per_second", r.rays_per_second}, {"speed_up", b.speed_up(r)}});
        doc["fan"] = {{"rays", b.fan_rays}, {"rates", rates}};
    }
    if (b.focus.measured)
        doc["focus"] = {{"rays", b.focus.rays}, {"threads", b.cores}, {"ms_per_run", b.focus.ms_per_run}};
    write_json(out, doc);
}

void print_bench_text(const Plugin &plugin, const Profile &profile, const BenchReport &b, std::ostream &out)
{
    print_plugin_and_profile(plugin, profile, out);
    out << '\n';
    std::vector<TableRow> table{{"threads", "evaluations/s", "ns/call"}};
    // Rounded for reading: 23456789 evaluations/s prints as 2.346e+07. The CSV and JSON forms do
    // not round to these few digits.
    for (const Throughput &r : b.evaluations)
        table.push_back({std::to_string(r.threads), format_with("%.4g", r.per_second), format_with("%.3g", r.ns_per_call)});
    print_aligned(table, out);
    out << '\n';
    const StepCost &step = b.step;
    // Without a step cost the text ends here with the reason, and no fan or focus lines follow.
    if (!step.measured) {
        out << "tracing: not measured: " << step.why_not << '\n';
        return;
    }
    print_aligned({{"tracing", "a fan of " + std::to_string(step.rays) + " rays through a ball of radius " +
                                   format_double(step.radius) + ", default settings"},
                   {"rays/s", format_with("%.4g", step.rays_per_second) + " (one thread)"},
                   {"steps", format_with("%.0f", step.steps_per_fan) + " Runge-Kutta steps computed per fan, " +
                                 format_with("%.3g", step.evaluations_per_step) + " evaluations per step"},
                   {"ns/step", format_with("%.3g", step.ns_per_step) + " against " + format_with("%.3g", b.ns_three) +
                                   " for three dependent evaluations: " + format_with("%.2f", b.ratio) + " x"}},
                  out);
    if (!b.fan.empty()) {
        out << "\na fan of " << b.fan_rays << " rays through the same ball, default settings\n";
        std::vector<TableRow> rates{{"threads", "rays/s", "speed-up"}};
        for (const FanRate &r : b.fan)
            rates.push_back({std::to_string(r.threads), format_with("%.4g", r.rays_per_second),
                             format_with("%.2f", b.speed_up(r))});
        print_aligned(rates, out);
    }
    if (b.focus.measured)
        out << "\nfocus  one default run on that ball: " << b.focus.rays << " rays in "
            << format_with("%.3g", b.focus.ms_per_run) << " ms on " << b.cores << " threads\n";
}

} // namespace

// Measures everything before choosing a printer, and returns ok even when parts of the report are
// unmeasured.
ExitCode run_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings,
                   Format format, std::ostream &out)
{
    const BenchReport report = measure_all(plugin, profile, settings);
    switch (format) {
    case Format::csv:
        print_bench_csv(report, out);
        break;
    case Format::json:
        print_bench_json(plugin, report, out);
        break;
    case Format::text:
        print_bench_text(plugin, profile, report, out);
        break;
    }
    return ExitCode::ok;
}

} // namespace grin
