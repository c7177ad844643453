// trace_bench -- the project's tracer against GSL's rk8pd, the adaptive
// integrator a user would pick instead, tracing the same 10 000-ray fan
// through the module loaded by path, on one core, at equal accuracy: every
// exit direction within 1e-9 rad of the quadrature's (ball_reference.h).
//
//   grinprobe  the workbench's tracer as trace uses it (through the plug-in
//              field), default settings: tolerance 1e-9, eight rays in
//              lockstep; and, for comparison, one, two and four at a time
//   rk8pd      GSL's rk8pd (peer_rk8pd.h) at its cheapest setting that
//              meets 1e-9 on every ray of the fan, found here first by a
//              scan of its tolerance (four a decade, 1e-12 to 1e-3) and
//              first step (1/32 to 1/2 of the radius)
//
// The fans cross the sample ball (n0 1.6, coefficients 0,-0.025,0,0,0.5)
// and a steep one (n0 1.7, 0,-0.05,0,-0.005,0.5), each of radius 2 about
// its profile's centre.  Repetitions of all the benchmarks are interleaved
// in random order, so that the machine's load falls on all of them alike;
// the summary gives the median rays/s over the repetitions with their
// quartiles, and the ratio of the medians.  Run it pinned to one core:
//
//   taskset -c 3 trace_bench [benchmark options]   e.g. --benchmark_repetitions=21
#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "peer_rk8pd.h"
#include "plugin.h"
#include "plugin_field.h"
#include "trace.h"
#include "trace_lanes.h"

namespace {

constexpr double wanted = 1e-9; // rad, on every exit direction
constexpr int fan_size = 10000;
constexpr double radius = 2;

std::unique_ptr<grin::Plugin> module;

struct Case {
    const char *name;
    grin::Profile profile;
    grin::Element element;
    std::vector<grin::Ray> fan;
    std::vector<reference::Exit> exits;
    peer::Setting peer_setting{};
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

std::vector<grin::RayTrace> trace_fan(const Case &c, int lanes)
{
    const grin::PluginField field(module->evaluator(), c.profile);
    std::vector<grin::RayTrace> out(c.fan.size());
    grin::tracing::RayQueue queue(c.fan.size());
    grin::tracing::trace_in_lanes(field.field(), c.element, c.fan.data(), queue, grin::TraceOptions{}, out.data(),
                                  lanes);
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

void grinprobe(benchmark::State &state, const Case *c, int lanes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(trace_fan(*c, lanes));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(c->fan.size()));
}

// ---- The peer ---------------------------------------------------------------------

peer::Field peer_field(const Case &c)
{
    peer::Field f{module->evaluator(), c.profile.n0, {}};
    std::copy(c.profile.coef.begin(), c.profile.coef.end(), f.coef);
    return f;
}

const peer::Ball peer_ball{{0, 0, 2}, radius};

// The fan by rk8pd at a setting; with stop_at_miss, gives up at the first
// ray outside the wanted accuracy.
Outcome peer_fan(const Case &c, const peer::Setting &s, bool stop_at_miss)
{
    const peer::Field field = peer_field(c);
    peer::Tracer tracer(field);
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

// rk8pd's cheapest setting that meets the wanted accuracy on every ray:
// the fewest evaluations over the scan.
peer::Setting tune_peer(const Case &c)
{
    peer::Setting best{0, 0};
    double cheapest = HUGE_VAL;
    for (const double h0 : {radius / 32, radius / 16, radius / 8, radius / 4, radius / 2})
        for (int k = 0; k <= 36; ++k) {
            const peer::Setting s{std::pow(10.0, -12 + 0.25 * k), h0};
            const Outcome o = peer_fan(c, s, true);
            if (o.all_ok && o.worst <= wanted && o.evaluations < cheapest) {
                cheapest = o.evaluations;
                best = s;
            }
        }
    return best;
}

void rk8pd(benchmark::State &state, const Case *c)
{
    const peer::Field field = peer_field(*c);
    peer::Tracer tracer(field);
    tracer.set(c->peer_setting);
    for (auto _ : state)
        for (const grin::Ray &r : c->fan) {
            double angle;
            benchmark::DoNotOptimize(tracer.trace(peer_ball, r.origin.y, &angle));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(c->fan.size()));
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
};

void print_summary(const Rates &rates, const std::vector<std::vector<Method>> &methods)
{
    std::printf("\n== medians over the repetitions [quartiles], one core; load average now %s\n",
                load_average().c_str());
    std::printf("%-7s %-22s %26s %10s %11s %8s %12s %9s\n", "ball", "method", "rays/s [quartiles]", "evals/ray",
                "worst (rad)", "margin", "bound/error", "ratio");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const double peer_rate = rates.of(methods[k].back().benchmark).median;
        for (const Method &m : methods[k]) {
            const Rates::Spread s = rates.of(m.benchmark);
            char spread[64], bound[32];
            std::snprintf(spread, sizeof spread, "%8.0f [%6.0f..%6.0f]", s.median, s.low, s.high);
            if (m.outcome.least_bound_ratio < HUGE_VAL)
                std::snprintf(bound, sizeof bound, "%12.1f", m.outcome.least_bound_ratio);
            else
                std::snprintf(bound, sizeof bound, "%12s", "-");
            std::printf("%-7s %-22s %26s %10.1f %11.3g %8.1f %s %9.2f%s\n", cases[k].name, m.label.c_str(), spread,
                        m.outcome.evaluations, m.outcome.worst, wanted / m.outcome.worst, bound,
                        peer_rate > 0 ? s.median / peer_rate : 0,
                        m.outcome.all_ok && m.outcome.worst <= wanted ? "" : "  NOT within 1e-9");
        }
    }
    std::printf("margin: 1e-9 over the worst error; bound/error: the least, over the rays, of the tracer's own "
                "bound on a ray's error over that error; ratio: rays/s against rk8pd's\n");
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

    std::vector<std::vector<Method>> methods;
    for (Case &c : cases) {
        c.peer_setting = tune_peer(c);
        std::printf("%s ball: rk8pd's cheapest setting within %.0e rad: eps_abs %.3g, first step %.3g\n", c.name,
                    wanted, c.peer_setting.eps_abs, c.peer_setting.first_step);
        std::vector<Method> m;
        for (const int lanes : {grin::tracing::lanes, 1, 2, 4}) {
            const std::string label = lanes == grin::tracing::lanes
                                          ? "grinprobe (default)"
                                          : "grinprobe, " + std::to_string(lanes) + " lane" + (lanes > 1 ? "s" : "");
            const std::string name = std::string(c.name) + "/grinprobe/lanes:" + std::to_string(lanes);
            benchmark::RegisterBenchmark(name.c_str(), grinprobe, &c, lanes)->Unit(benchmark::kMillisecond);
            m.push_back({label, name, judge(c, trace_fan(c, lanes))});
        }
        const std::string name = std::string(c.name) + "/rk8pd";
        benchmark::RegisterBenchmark(name.c_str(), rk8pd, &c)->Unit(benchmark::kMillisecond);
        m.push_back({"GSL rk8pd, tuned", name, peer_fan(c, c.peer_setting, false)});
        methods.push_back(m);
    }

    if (!bench::initialize({"--benchmark_repetitions=15", "--benchmark_min_time=0.05",
                            "--benchmark_enable_random_interleaving=true"},
                           std::vector<char *>(argv, argv + argc)))
        return 2;
    Rates rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    print_summary(rates, methods);
    benchmark::Shutdown();
    return 0;
}
