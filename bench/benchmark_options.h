// benchmark_options.h -- Google Benchmark started with this program's own
// defaults, given first so that the caller's options override them.
#ifndef TOLM_UDG_SPH_BENCH_BENCHMARK_OPTIONS_H
#define TOLM_UDG_SPH_BENCH_BENCHMARK_OPTIONS_H

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// args[0] the program, the rest the caller's options.  False after naming
// an option Google Benchmark does not know.
inline bool initialize(std::vector<std::string> defaults, const std::vector<char *> &args)
{
    std::vector<char *> all{args.at(0)};
    for (std::string &d : defaults)
        all.push_back(d.data());
    all.insert(all.end(), args.begin() + 1, args.end());
    int count = static_cast<int>(all.size());
    benchmark::Initialize(&count, all.data());
    return !benchmark::ReportUnrecognizedArguments(count, all.data());
}

} // namespace bench

#endif
