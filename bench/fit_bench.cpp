// fit_bench -- `grinprobe fit --data` end to end on a million rows, against
// a lean pass over the same file: each line by fgets, its two numbers by
// from_chars, the normal equations of the quartic accumulated, then solved.
// The lean pass is the least any reader of the file must do; grinprobe
// also checks every field, fits by QR, evaluates the plug-in at every row
// for the residuals, and starts a worker process.
//
// Both read the same file, from the page cache after the first run.  Each
// is repeated, the repetitions interleaved in random order so that the
// machine's load falls on both alike.  The summary gives the best wall
// time of each (load only ever slows a run down) and the median with its
// quartiles, and the ratios of both to the lean pass's.  Run it pinned to
// one core (the worker and its parent then share it, the parent asleep):
//
//   taskset -c 3 fit_bench [--data=FILE] [--grinprobe=PATH]... [benchmark options]
//
// Without --data a file of 1 000 000 rows r,n is written to the temporary
// folder first (and removed after): r spread evenly at random over [0, 2],
// n from a known quartic plus noise of up to 1e-6; the lean pass's terms are
// printed beside the quartic's as a check that it did the work.  Each
// --grinprobe is timed beside the others (say, a build before a change and
// one after); without one, the grinprobe built here.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <Eigen/Dense>

#include "bench_support.h"
#include "benchmark_options.h"

namespace {

constexpr long generated_rows = 1000000;
constexpr double r_scale = 2; // the generated rows' r are in [0, r_scale]
constexpr double k = 0.5;
// n0, a1..a4 of the generated rows.
constexpr std::array<double, 5> quartic = {1.5, 0.002, -0.05, 0.0003, 0.001};

std::string data_path;
std::vector<std::string> grinprobes;

// ---- The file ---------------------------------------------------------------------

void write_rows(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fputs("r,n\n", f);
    unsigned long long state = 0x2545F4914F6CDD1DULL;
    const auto uniform = [&] { // [0, 1), from the top 53 bits of an LCG
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (long i = 0; i < generated_rows; ++i) {
        const double r = r_scale * uniform();
        const double n =
            quartic[0] + r * (quartic[1] + r * (quartic[2] + r * (quartic[3] + r * quartic[4])));
        std::fprintf(f, "%.17g,%.17g\n", r, n + 2e-6 * (uniform() - 0.5));
    }
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

// ---- The lean pass ----------------------------------------------------------------

// The quartic's terms from one pass over the file, by the normal equations
// in s = r / r_scale.
std::array<double, 5> lean_pass(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot read " + path);
    double ata[5][5] = {}, atb[5] = {};
    char line[256];
    std::fgets(line, sizeof line, f); // the header
    while (std::fgets(line, sizeof line, f)) {
        const char *const end = line + std::char_traits<char>::length(line);
        double r = 0, n = 0;
        const std::from_chars_result first = std::from_chars(line, end, r);
        if (first.ec != std::errc() || first.ptr == end || std::from_chars(first.ptr + 1, end, n).ec != std::errc())
            throw std::runtime_error("a line that is not r,n in " + path);
        const double s = r / r_scale;
        const double p[5] = {1, s, s * s, s * s * s, s * s * s * s};
        for (int j = 0; j < 5; ++j) {
            for (int i = j; i < 5; ++i)
                ata[j][i] += p[j] * p[i];
            atb[j] += p[j] * n;
        }
    }
    std::fclose(f);
    Eigen::Matrix<double, 5, 5> a;
    Eigen::Matrix<double, 5, 1> b;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i)
            a(j, i) = i >= j ? ata[j][i] : ata[i][j];
        b(j) = atb[j];
    }
    const Eigen::Matrix<double, 5, 1> x = a.ldlt().solve(b);
    std::array<double, 5> terms{};
    for (int j = 0; j < 5; ++j)
        terms[j] = x(j) / std::pow(r_scale, j);
    return terms;
}

void lean(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lean_pass(data_path));
}

// ---- grinprobe ----------------------------------------------------------------------

// One `grinprobe fit MODULE --data FILE --k K --format csv`, its output to
// /dev/null; its exit code.
int run_fit(const std::string &grinprobe)
{
    return bench::run_quietly(
        {grinprobe, "fit", bench::module_path(), "--data", data_path, "--k", std::to_string(k), "--format", "csv"});
}

void grinprobe_fit(benchmark::State &state, const std::string *grinprobe)
{
    for (auto _ : state)
        if (run_fit(*grinprobe) != 0) {
            state.SkipWithError(("grinprobe fit failed: " + *grinprobe).c_str());
            break;
        }
}

// ---- The summary --------------------------------------------------------------------

// The wall time of each repetition of each benchmark.
class Times : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> aggregates;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
            else if (!run.error_occurred && run.iterations > 0)
                seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                               static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }

    // The best, the median and the quartiles, in seconds; zeros without runs.
    std::array<double, 4> of(const std::string &name) const
    {
        const auto found = seconds_.find(name);
        if (found == seconds_.end() || found->second.empty())
            return {};
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) {
            const double x = q * static_cast<double>(v.size() - 1);
            const auto i = static_cast<std::size_t>(x);
            return i + 1 < v.size() ? v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
        };
        return {v[0], at(0.5), at(0.25), at(0.75)};
    }

private:
    std::map<std::string, std::vector<double>> seconds_;
};

// Takes --data= and --grinprobe= off the arguments, leaving the benchmark's.
std::vector<char *> own_options(int argc, char **argv)
{
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0)
            data_path = a.substr(7);
        else if (a.rfind("--grinprobe=", 0) == 0)
            grinprobes.push_back(a.substr(12));
        else
            rest.push_back(argv[i]);
    }
    if (grinprobes.empty())
        grinprobes.push_back(TOLM_UDG_SPH_GRINPROBE_PATH);
    return rest;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> rest = own_options(argc, argv);
    const bool generated = data_path.empty();
    try {
        if (generated) {
            data_path = (std::filesystem::temp_directory_path() / ("fit_bench_" + std::to_string(getpid()) + ".csv"))
                            .string();
            write_rows(data_path);
            const std::array<double, 5> terms = lean_pass(data_path);
            std::printf("%ld rows written to %s; the lean pass's terms against the quartic's:\n", generated_rows,
                        data_path.c_str());
            for (int j = 0; j < 5; ++j)
                std::printf("  %s %.9f  %.9f\n", j == 0 ? "n0" : ("a" + std::to_string(j)).c_str(), terms[j],
                            quartic[j]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fit_bench: error: %s\n", e.what());
        return 1;
    }
    benchmark::RegisterBenchmark("lean", lean)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    std::vector<std::string> names;
    for (const std::string &g : grinprobes) {
        names.push_back("grinprobe:" + g);
        benchmark::RegisterBenchmark(names.back().c_str(), grinprobe_fit, &g)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }

    if (!bench::initialize({"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true"}, rest))
        return 2;
    Times times;
    benchmark::RunSpecifiedBenchmarks(&times);

    const std::array<double, 4> base = times.of("lean");
    std::printf("\n== %s: wall time over the repetitions\n", data_path.c_str());
    std::printf("%-44s %7s %27s %6s %6s\n", "", "best", "median [quartiles]", "ratio", "");
    const auto row = [&](const std::string &label, const std::string &name) {
        const std::array<double, 4> t = times.of(name);
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
        std::printf("%-44s %7.3f %9.3f [%6.3f..%6.3f] %6.2f %6.2f\n", label.c_str(), t[0], t[1], t[2], t[3],
                    ratio(t[0], base[0]), ratio(t[1], base[1]));
    };
    row("lean: fgets, from_chars, normal equations", "lean");
    for (std::size_t i = 0; i < grinprobes.size(); ++i) {
        std::printf("grinprobe fit --data, end to end: %s\n", grinprobes[i].c_str());
        row("", names[i]);
    }
    std::printf("seconds; ratio: over the lean pass's, of the best and of the medians (the best is the one a busy "
                "machine disturbed least)\n");
    benchmark::Shutdown();
    if (generated)
        std::filesystem::remove(data_path);
    return 0;
}
