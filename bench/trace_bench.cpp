// trace_bench -- the project's tracer against the integrators a user would
// pick instead, tracing the same 10 000-ray fan through the module loaded
// by path, on one core, at equal accuracy: every exit direction within
// 1e-6, 1e-9 or 1e-12 rad of the quadrature's (ball_reference.h).
//
//   grinprobe  the workbench's tracer as trace uses it (through the plug-in
//              field), eight rays in lockstep, its tolerance the accuracy
//              wanted; at 1e-9 also one ray at a time
//   peers      GSL's rk8pd and rkf45 (peer_gsl.h), Boost.Odeint's
//              Dormand-Prince 5, Fehlberg 7(8), Bulirsch-Stoer and the
//              symplectic sb3a (peer_odeint.h), all with the tracer's exit
//              crossing (peer_tracer.h), each at its cheapest setting that
//              meets the accuracy on every ray of the fan, found here first
//              by a scan of its tolerance (four a decade, from 1e4 times the
//              accuracy down) and first step (1/32, 1/8, 1/2 and 2 times the
//              radius), or of its fixed step (by 2^(1/4) from the radius
//              down).  No user could tune so: it needs the exact answer.
//
// The fans cross the sample ball (n0 1.6, coefficients 0,-0.025,0,0,0.5)
// and a steep one (n0 1.7, 0,-0.05,0,-0.005,0.5), each of radius 2 about
// its profile's centre.  Repetitions of all the benchmarks are interleaved
// in random order, so that the machine's load falls on all of them alike;
// the summary gives the median rays/s over the repetitions with their
// quartiles, and the ratio of the medians to the fastest peer's; and the
// share of the tracer's time outside the plug-in's calls, each priced as
// one of a run of independent calls.  Run it pinned to one core:
//
//   taskset -c 3 trace_bench [benchmark options]   e.g. --benchmark_repetitions=21
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

#include "ball_reference.h"
#include "bench_support.h"
#include "benchmark_options.h"
#include "peer_gsl.h"
#include "peer_odeint.h"
#include "plugin.h"
#include "plugin_field.h"
#include "trace.h"
#include "trace_lanes.h"

namespace {

constexpr double accuracies[] = {1e-6, 1e-9, 1e-12}; // rad, on every exit direction
constexpr int fan_size = 10000;
constexpr double radius = 2;

std::unique_ptr<grin::Plugin> module;

struct Case {
    const char *name;
    grin::Profile profile;
    grin::Element element;
    std::vector<grin::Ray> fan;
    std::vector<reference::Exit> exits;
};

std::vector<Case> cases;

Case make_case(const char *name, const grin::Profile &p)
{
    Case c{name, p, {grin::Element::Kind::ball, grin::Ball{{0, 0, 1 / p.coef[4]}, radius}, grin::Lens{}}, {}, {}};
    c.fan = grin::ray_fan(c.element, fan_size, 0);
    const reference::Ball ball{p.n0, {p.coef[0], p.coef[1], p.coef[2], p.coef[3]}, radius};
    for (const grin::Ray &r : c.fan)
        c.exits.push_back(reference::exit_of(ball, r.origin.y));
    return c;
}

// What one method made of a fan: the worst error and the cost.
struct Outcome {
    bool all_ok = true;
    double worst = 0;                   // rad
    double least_bound_ratio = HUGE_VAL; // the tracer's own bound over the true error
    double evaluations = 0;             // per ray
};

// ---- The project's tracer ----------------------------------------------------------

std::vector<grin::RayTrace> trace_fan(const Case &c, int lanes, double tolerance)
{
    const grin::PluginField field(module->evaluator(), c.profile);
    std::vector<grin::RayTrace> out(c.fan.size());
    grin::tracing::RayQueue queue(c.fan.size());
    grin::TraceOptions options;
    options.tolerance = tolerance;
    grin::tracing::trace_in_lanes(field.field(), c.element, c.fan.data(), queue, options, out.data(), lanes);
    return out;
}

Outcome judge(const Case &c, const std::vector<grin::RayTrace> &traces)
{
    Outcome o;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const grin::RayTrace &t = traces[i];
        o.evaluations += t.evaluations;
        if (t.status != grin::RayStatus::ok) {
            o.all_ok = false;
            continue;
        }
        const double error = std::fabs(std::atan2(t.direction.y, t.direction.z) - c.exits[i].angle);
        o.worst = std::max(o.worst, error);
        if (error > 0)
            o.least_bound_ratio = std::min(o.least_bound_ratio, t.error_bound / error);
    }
    o.evaluations /= static_cast<double>(traces.size());
    return o;
}

void grinprobe(benchmark::State &state, const Case *c, int lanes, double tolerance)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(trace_fan(*c, lanes, tolerance));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(c->fan.size()));
}

// ---- The peers --------------------------------------------------------------------

peer::Field peer_field(const Case &c)
{
    peer::Field f{module->evaluator(), c.profile.n0, {}};
    std::copy(c.profile.coef.begin(), c.profile.coef.end(), f.coef);
    return f;
}

const peer::Ball peer_ball{{0, 0, 2}, radius};

// The fan by a peer at a setting; with stop_at_miss, gives up at the first
// ray outside the wanted accuracy.
template <class Stepper>
Outcome peer_fan(const Case &c, const peer::Setting &s, double wanted, bool stop_at_miss)
{
    const peer::Field field = peer_field(c);
    peer::Tracer<Stepper> tracer(field);
    tracer.set(s);
    Outcome o;
    for (std::size_t i = 0; i < c.fan.size(); ++i) {
        double angle;
        const bool ok = tracer.trace(peer_ball, c.fan[i].origin.y, &angle);
        const double error = ok ? std::fabs(angle - c.exits[i].angle) : HUGE_VAL;
        o.all_ok = o.all_ok && ok;
        o.worst = std::max(o.worst, error);
        if (stop_at_miss && !(error <= wanted))
            return o;
    }
    o.evaluations = static_cast<double>(field.calls) / static_cast<double>(c.fan.size());
    return o;
}

template <class Stepper>
void peer_bench(benchmark::State &state, const Case *c, peer::Setting s)
{
    const peer::Field field = peer_field(*c);
    peer::Tracer<Stepper> tracer(field);
    tracer.set(s);
    for (auto _ : state)
        for (const grin::Ray &r : c->fan) {
            double angle;
            benchmark::DoNotOptimize(tracer.trace(peer_ball, r.origin.y, &angle));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(c->fan.size()));
}

// A peer's cheapest setting that meets the accuracy on every ray: the
// fewest evaluations over the scan.  A scan goes from the loosest setting
// on and stops two decades (of the tolerance) or eight fixed steps after
// the first that meets it: tighter ones cost more.
template <class Stepper>
bool tune_peer(const Case &c, bool fixed_step, double wanted, peer::Setting *best, Outcome *outcome)
{
    double cheapest = HUGE_VAL;
    // Whether to go on after s; *after counts the settings since the first
    // that met the accuracy.
    auto consider = [&](const peer::Setting &s, int *after) {
        const Outcome o = peer_fan<Stepper>(c, s, wanted, true);
        const bool met = o.all_ok && o.worst <= wanted;
        if (met && o.evaluations < cheapest) {
            cheapest = o.evaluations;
            *best = s;
            *outcome = o;
        }
        if (met || *after > 0)
            ++*after;
        return *after <= 8;
    };
    if (fixed_step) {
        int after = 0;
        for (int k = 0; k <= 80 && consider({0, radius * std::pow(2.0, -0.25 * k)}, &after); ++k) {
        }
    } else {
        for (const double h0 : {radius / 32, radius / 8, radius / 2, 2 * radius}) {
            int after = 0;
            for (int k = 0; k <= 44 && consider({wanted * std::pow(10.0, 4 - 0.25 * k), h0}, &after); ++k) {
            }
        }
    }
    return cheapest < HUGE_VAL;
}

struct Peer {
    const char *label, *name;
    bool fixed_step;
    bool (*tune)(const Case &, bool, double, peer::Setting *, Outcome *);
    void (*bench)(benchmark::State &, const Case *, peer::Setting);
};

template <class Stepper>
constexpr Peer peer_of(const char *label, const char *name, bool fixed_step)
{
    return {label, name, fixed_step, tune_peer<Stepper>, peer_bench<Stepper>};
}

const Peer peers[] = {
    peer_of<peer::Rk8pd>("GSL rk8pd", "rk8pd", false),
    peer_of<peer::Rkf45>("GSL rkf45", "rkf45", false),
    peer_of<peer::Dopri5Stepper>("Odeint dopri5", "dopri5", false),
    peer_of<peer::Fehlberg78Stepper>("Odeint fehlberg78", "fehlberg78", false),
    peer_of<peer::BulirschStoerStepper>("Odeint bulirsch_stoer", "bulirsch_stoer", false),
    peer_of<peer::Sb3aStepper>("Odeint sb3a_mclachlan", "sb3a", true),
};

// One call of the module, priced as one of a run of independent calls
// (eight points taken in turn, none waiting on another's result): ns.
double independent_call_ns(const Case &c)
{
    const peer::Field field = peer_field(c);
    peer::V3 points[8];
    for (int k = 0; k < 8; ++k)
        points[k] = {0.1 * k, 0.05 * k, 1.5 + 0.1 * k};
    double best = HUGE_VAL, sum = 0;
    constexpr int rounds = 1 << 17;
    for (int repeat = 0; repeat < 7; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const peer::V3 &p : points) {
                double n;
                peer::V3 g;
                field.eval(p, &n, &g);
                sum += n;
            }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / (8.0 * rounds));
    }
    benchmark::DoNotOptimize(sum);
    return best;
}

// ---- The summary -----------------------------------------------------------------------

// Rays per second of each repetition of each benchmark (wall time: the
// process runs pinned to one core).
class Rates : public benchmark::ConsoleReporter {
public:
    Rates() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> aggregates;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
            if (run.run_type != Run::RT_Iteration || run.error_occurred || !(run.real_accumulated_time > 0))
                continue;
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                rates_[run.run_name.function_name].push_back(items->second.value);
        }
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }

    struct Spread {
        double median = 0, low = 0, high = 0; // median and quartiles
    };
    Spread of(const std::string &name) const
    {
        const auto found = rates_.find(name);
        if (found == rates_.end() || found->second.empty())
            return {};
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        auto at = [&](double q) {
            const double x = q * static_cast<double>(v.size() - 1);
            const std::size_t i = static_cast<std::size_t>(x);
            return i + 1 < v.size() ? v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
        };
        return {at(0.5), at(0.25), at(0.75)};
    }

private:
    std::map<std::string, std::vector<double>> rates_;
};

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : "unknown";
}

struct Method {
    std::string label; // as the summary prints it
    std::string benchmark;
    Outcome outcome;
    peer::Setting setting{}; // a peer's, tuned
    bool is_peer = false;
};

// The methods at one accuracy on one fan.
struct Row {
    const Case *c;
    double wanted;
    std::vector<Method> methods;
};

void print_summary(const Rates &rates, const std::vector<Row> &rows, double call_ns)
{
    std::printf("\n== medians over the repetitions [quartiles], one core; load average now %s\n",
                load_average().c_str());
    std::printf("one call of the module, of a run of independent calls: %.2f ns\n", call_ns);
    std::printf("%-7s %-6s %-28s %26s %10s %11s %8s %12s %7s %9s\n", "ball", "within", "method", "rays/s [quartiles]",
                "evals/ray", "worst (rad)", "margin", "bound/error", "outside", "ratio");
    for (const Row &row : rows) {
        double fastest = 0;
        for (const Method &m : row.methods)
            if (m.is_peer)
                fastest = std::max(fastest, rates.of(m.benchmark).median);
        for (const Method &m : row.methods) {
            const Rates::Spread s = rates.of(m.benchmark);
            char spread[64], bound[32], outside[16];
            std::snprintf(spread, sizeof spread, "%8.0f [%6.0f..%6.0f]", s.median, s.low, s.high);
            if (m.outcome.least_bound_ratio < HUGE_VAL)
                std::snprintf(bound, sizeof bound, "%12.1f", m.outcome.least_bound_ratio);
            else
                std::snprintf(bound, sizeof bound, "%12s", "-");
            // The share of a ray's time not spent in its calls.
            if (!m.is_peer && s.median > 0)
                std::snprintf(outside, sizeof outside, "%6.0f%%",
                              100 * (1 - m.outcome.evaluations * call_ns * 1e-9 * s.median));
            else
                std::snprintf(outside, sizeof outside, "%7s", "-");
            const bool met = m.outcome.all_ok && m.outcome.worst <= row.wanted;
            std::printf("%-7s %-6.0e %-28s %26s %10.1f %11.3g %8.1f %s %s %9.2f%s\n", row.c->name, row.wanted,
                        m.label.c_str(), spread, m.outcome.evaluations, m.outcome.worst, row.wanted / m.outcome.worst,
                        bound, outside, fastest > 0 ? s.median / fastest : 0, met ? "" : "  NOT within");
        }
    }
    std::printf("margin: the accuracy over the worst error; bound/error: the least, over the rays, of the tracer's "
                "own bound on a ray's error over that error; outside: the share of the tracer's time not in the "
                "plug-in's calls (each priced as above); ratio: rays/s against the fastest tuned peer's\n");
}

// The tracer's rows at one accuracy: eight lanes, and at 1e-9 one.
void add_tracer(Case &c, double wanted, Row *row)
{
    for (const int lanes : {grin::tracing::lanes, 1}) {
        if (lanes == 1 && wanted != 1e-9)
            continue;
        const std::string label = lanes == grin::tracing::lanes ? "grinprobe (tol = accuracy)" : "grinprobe, 1 lane";
        char name[96];
        std::snprintf(name, sizeof name, "%s/%.0e/grinprobe/lanes:%d", c.name, wanted, lanes);
        benchmark::RegisterBenchmark(name, grinprobe, &c, lanes, wanted)->Unit(benchmark::kMillisecond);
        row->methods.push_back({label, name, judge(c, trace_fan(c, lanes, wanted))});
    }
}

// Each peer tuned to the accuracy on the fan, and benchmarked at that.
void add_peers(Case &c, double wanted, Row *row)
{
    for (const Peer &p : peers) {
        Method m{std::string(p.label) + ", tuned", {}, {}, {}, true};
        if (!p.tune(c, p.fixed_step, wanted, &m.setting, &m.outcome)) {
            std::printf("%s ball, %.0e rad: %s meets it at no setting of the scan\n", c.name, wanted, p.label);
            continue;
        }
        std::printf("%s ball, %.0e rad: %s's cheapest setting: eps_abs %.3g, %s %.4g\n", c.name, wanted, p.label,
                    m.setting.eps_abs, p.fixed_step ? "step" : "first step", m.setting.first_step);
        char name[96];
        std::snprintf(name, sizeof name, "%s/%.0e/%s", c.name, wanted, p.name);
        m.benchmark = name;
        benchmark::RegisterBenchmark(name, p.bench, &c, m.setting)->Unit(benchmark::kMillisecond);
        row->methods.push_back(m);
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        module = std::make_unique<grin::Plugin>(bench::module_path());
        module->require_grin();
    } catch (const grin::PluginError &e) {
        std::fprintf(stderr, "trace_bench: error: loading plug-in: %s\n", e.what());
        return 1;
    }
    std::printf("module: %s\nload average at the start: %s\n", module->path().c_str(), load_average().c_str());
#if defined(__linux__)
    std::printf("on CPU %d\n", sched_getcpu());
#endif
    cases.push_back(make_case("sample", {1.6, {0, -0.025, 0, 0, 0.5}}));
    cases.push_back(make_case("steep", {1.7, {0, -0.05, 0, -0.005, 0.5}}));
    // TRACE_BENCH_ACCURACY picks one accuracy (1e-6, 1e-9 or 1e-12) for a
    // shorter run.
    const char *only = std::getenv("TRACE_BENCH_ACCURACY");
    std::vector<Row> rows;
    for (Case &c : cases)
        for (const double wanted : accuracies) {
            if (only && *only && std::strtod(only, nullptr) != wanted)
                continue;
            Row row{&c, wanted, {}};
            add_tracer(c, wanted, &row);
            add_peers(c, wanted, &row);
            rows.push_back(std::move(row));
        }
    const double call_ns = independent_call_ns(cases.front());

    if (!bench::initialize({"--benchmark_repetitions=9", "--benchmark_min_time=0.05",
                            "--benchmark_enable_random_interleaving=true"},
                           std::vector<char *>(argv, argv + argc)))
        return 2;
    Rates rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    print_summary(rates, rows, call_ns);
    benchmark::Shutdown();
    return 0;
}
