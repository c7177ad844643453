// bench_command.h -- the "bench" command: how fast the plug-in evaluates, alone
// and on many threads, and what one tracing step costs beside it.
#ifndef GRINPROBE_BENCH_COMMAND_H
#define GRINPROBE_BENCH_COMMAND_H

#include <ostream>

#include "exit_code.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

struct BenchSettings {
    unsigned threads = 0; // measure on 1..threads threads; 0 = the hardware's
    double seconds = 0.2; // per measurement
};

// Measures and prints; returns ok.
ExitCode run_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings,
                   Format format, std::ostream &out);

} // namespace grin

#endif
