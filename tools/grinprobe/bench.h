// bench.h -- the "bench" command: how fast the plug-in evaluates, alone
// and on many threads, and what one tracing step costs beside it.
#ifndef GRINPROBE_BENCH_H
#define GRINPROBE_BENCH_H

#include <array>
#include <ostream>

#include "format.h"
#include "plugin.h"

namespace grin {

struct BenchSettings {
    unsigned threads = 0; // measure on 1..threads threads; 0 = the hardware's
    double seconds = 0.2; // per measurement
};

// Measures and prints; returns the exit code (0).
int run_bench(const Plugin &plugin, double n0, const std::array<double, 5> &coef,
              const BenchSettings &settings, Format format, std::ostream &out);

} // namespace grin

#endif
