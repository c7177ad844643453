// eval_bench -- what one evaluation costs through the exported function,
// against the limit of the same arithmetic inlined, and how the throughput
// grows from one thread to every core.
//
// The machines this runs on are shared and noisy, so every figure printed
// at the end is a ratio of measurements taken in this one run: each
// benchmark is repeated, the repetitions of all of them are interleaved in
// random order, and the best repetition of each is compared (disturbance
// only ever makes a repetition slower).
//
// Scaling is printed twice: by wall-clock time (the throughput a host sees,
// which suffers whenever another process takes a core) and by CPU time
// (evaluations per second of each thread's own time, which only slows down
// when the threads get in each other's way: shared cache lines, a lower
// clock with more cores busy, cores that share a divider).  The inlined
// arithmetic is run over the same thread counts: where it scales no better,
// the limit is the machine's, not the call's.
//
//   eval_bench [benchmark options]     e.g. --benchmark_repetitions=15
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

#include "benchmark_options.h"
#include "workload.h"

namespace {

std::unique_ptr<grin::Plugin> module;
const workload::Inputs inputs;

// The CPUs this process may run on, in order.
std::vector<int> cpu_list;

// Keeps the calling thread on one CPU while it lives: thread i of a
// benchmark on the i-th CPU, so threads neither share nor change CPUs, and
// the single-thread benchmarks compared with each other run on the same one.
class PinnedTo {
public:
    explicit PinnedTo(int thread_index)
    {
#if defined(__linux__)
        if (cpu_list.empty() || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_list[static_cast<std::size_t>(thread_index) % cpu_list.size()], &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
#else
        (void)thread_index;
#endif
    }
    ~PinnedTo()
    {
#if defined(__linux__)
        if (pinned_)
            sched_setaffinity(0, sizeof saved_, &saved_);
#endif
    }
    PinnedTo(const PinnedTo &) = delete;
    PinnedTo &operator=(const PinnedTo &) = delete;

private:
#if defined(__linux__)
    cpu_set_t saved_;
    bool pinned_ = false;
#endif
};

constexpr double ratio_goal = 1.15;
constexpr double efficiency_goal = 0.85;

// Run by several threads at once, every thread reads the same inputs and
// writes outputs of its own.
void exported(benchmark::State &state)
{
    const PinnedTo pin(state.thread_index());
    const grin::EvaluatorFn eval = module->evaluator();
    workload::Outputs out;
    for (auto _ : state) {
        workload::pass_exported(eval, inputs, out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(workload::point_count));
}

void inlined(benchmark::State &state)
{
    const PinnedTo pin(state.thread_index());
    workload::Outputs out;
    for (auto _ : state) {
        workload::pass_inlined(inputs, out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(workload::point_count));
}

// CPUs this process may run on, and how many distinct cores they sit on.
struct Cpus {
    int logical;
    int physical;
};

Cpus available_cpus()
{
    const int fallback = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {fallback, fallback};
    std::set<std::pair<int, int>> cores;
    int logical = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        ++logical;
        cpu_list.push_back(cpu);
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        int package = -1, core = -1;
        std::ifstream(topology + "physical_package_id") >> package;
        std::ifstream(topology + "core_id") >> core;
        cores.insert(core < 0 ? std::make_pair(-1, cpu) : std::make_pair(package, core));
    }
    return {logical, static_cast<int>(cores.size())};
#else
    return {fallback, fallback};
#endif
}

// 1, 2, 4, ... and the physical and logical core counts themselves.
std::vector<int> thread_counts(const Cpus &cpus)
{
    std::set<int> counts;
    for (int t = 1; t < cpus.physical; t *= 2)
        counts.insert(t);
    counts.insert(cpus.physical);
    counts.insert(cpus.logical);
    return {counts.begin(), counts.end()};
}

// Evaluations per second of wall-clock time and per second of CPU time
// (summed over the threads, so it leaves out any time another process had
// the core).
struct Rates {
    double wall = 0;
    double cpu = 0;
};

// Keeps the best rates of each benchmark and thread count, and shows the
// console only the statistics over the repetitions.
class BestRates : public benchmark::ConsoleReporter {
public:
    BestRates() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> aggregates;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // iterations counts every thread's passes; the real time is one
            // thread's (their mean), the CPU time all threads' together.
            const double evaluations = static_cast<double>(run.iterations) * workload::point_count;
            Rates &best = best_[{run.run_name.function_name, static_cast<int>(run.threads)}];
            if (run.real_accumulated_time > 0)
                best.wall = std::max(best.wall, evaluations / run.real_accumulated_time);
            if (run.cpu_accumulated_time > 0)
                best.cpu = std::max(best.cpu, evaluations / run.cpu_accumulated_time);
        }
        if (!aggregates.empty())
            ConsoleReporter::ReportRuns(aggregates);
    }

    // Zero rates if the benchmark did not run.
    Rates best(const std::string &name, int thread_count = 1) const
    {
        const auto found = best_.find({name, thread_count});
        return found == best_.end() ? Rates{} : found->second;
    }

private:
    std::map<std::pair<std::string, int>, Rates> best_;
};

const char *verdict(bool met) { return met ? "met" : "NOT met"; }

void print_summary(const BestRates &rates, const Cpus &cpus, const std::vector<int> &counts)
{
    std::printf("\n== best repetition of each, same run\n");
    const double call = rates.best("evaluation/exported").cpu;
    const double limit = rates.best("evaluation/inlined").cpu;
    if (call > 0 && limit > 0) {
        const double ratio = limit / call;
        std::printf("one evaluation, exported function (loaded by path):  %6.2f ns\n", 1e9 / call);
        std::printf("one evaluation, the same arithmetic inlined:         %6.2f ns\n", 1e9 / limit);
        std::printf("ratio exported / inlined:                            %6.3f   (goal <= %.2f: %s)\n",
                    ratio, ratio_goal, verdict(ratio <= ratio_goal));
    }

    const Rates single = rates.best("throughput/exported", 1);
    const Rates single_inlined = rates.best("throughput/inlined", 1);
    if (single.wall <= 0 || single.cpu <= 0)
        return;
    std::printf("\n%7s  %14s  %14s  %10s  %10s  %16s  %8s\n", "", "exported", "", "efficiency", "",
                "inlined", "ratio");
    std::printf("%7s  %14s  %14s  %10s  %10s  %16s  %8s\n", "threads", "evaluations/s", "per thread",
                "wall", "cpu", "efficiency wall", "wall");
    bool wall_met = true, cpu_met = true;
    for (int t : counts) {
        const Rates r = rates.best("throughput/exported", t);
        if (r.wall <= 0 || r.cpu <= 0)
            continue;
        const double wall = r.wall / (t * single.wall);
        const double cpu = r.cpu / single.cpu;
        if (t <= cpus.physical) {
            wall_met = wall_met && wall >= efficiency_goal;
            cpu_met = cpu_met && cpu >= efficiency_goal;
        }
        const Rates inl = rates.best("throughput/inlined", t);
        const double inlined_wall = single_inlined.wall > 0 ? inl.wall / (t * single_inlined.wall) : 0;
        const double ratio = r.wall > 0 ? inl.wall / r.wall : 0;
        std::printf("%7d  %14.4g  %14.4g  %10.3f  %10.3f  %16.3f  %8.3f\n", t, r.wall, r.wall / t,
                    wall, cpu, inlined_wall, ratio);
    }
    std::printf("cores: %d physical, %d logical; efficiency goal >= %.2f up to %d threads: "
                "wall %s, cpu %s\n",
                cpus.physical, cpus.logical, efficiency_goal, cpus.physical, verdict(wall_met),
                verdict(cpu_met));
}

} // namespace

int main(int argc, char **argv)
{
    try {
        module = std::make_unique<grin::Plugin>(workload::module_path());
        module->require_grin();
    } catch (const grin::PluginError &e) {
        std::fprintf(stderr, "eval_bench: error: loading plug-in: %s\n", e.what());
        return 1;
    }
    std::printf("module: %s\n", module->path().c_str());

    const Cpus cpus = available_cpus();
    const std::vector<int> counts = thread_counts(cpus);
    benchmark::RegisterBenchmark("evaluation/exported", exported);
    benchmark::RegisterBenchmark("evaluation/inlined", inlined);
    for (int t : counts) {
        benchmark::RegisterBenchmark("throughput/exported", exported)->Threads(t)->UseRealTime();
        benchmark::RegisterBenchmark("throughput/inlined", inlined)->Threads(t)->UseRealTime();
    }

    if (!bench::initialize({"--benchmark_repetitions=9", "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true"},
                           std::vector<char *>(argv, argv + argc)))
        return 2;

    BestRates rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    print_summary(rates, cpus, counts);
    benchmark::Shutdown();
    return 0;
}
