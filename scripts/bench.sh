#!/usr/bin/env bash
# bench.sh [BUILD_DIR [BENCHMARK OPTIONS...]] -- builds the module and the
# benchmarks (native, Release; BUILD_DIR defaults to build/linux) and prints
# the evaluator's performance figures, each measured within one run (the
# tracer's come from grinprobe bench):
#   - one evaluation through the exported function against the same
#     arithmetic inlined (time, and their ratio);
#   - throughput and scaling efficiency from one thread to every core;
#   - instructions per evaluation under callgrind, both ways;
#   - grinprobe eval on a million points against a lean loop of strtod, the
#     call and to_chars, and its peak memory (eval_stream);
#   - the tracer against GSL's and Boost.Odeint's integrators, each tuned to
#     the same fans at 1e-6, 1e-9 and 1e-12 rad, on one core (trace_bench,
#     when GSL and Boost are installed), pinned with taskset to
#     the CPU in $BENCH_CPU (default: the last one this process may use);
#   - grinprobe fit --data on a million rows, end to end, against one lean
#     pass over the file (fit_bench), pinned to the same CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
shift $(($# > 0 ? 1 : 0))

if [[ ! -f $build/CMakeCache.txt ]]; then
    if [[ $build == build/linux ]]; then
        cmake --preset linux >/dev/null
    else
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
fi
cmake --build "$build" --target tolm_udg_sph eval_bench eval_count eval_stream fit_bench
have_trace_bench=0
cmake --build "$build" --target trace_bench >/dev/null 2>&1 && have_trace_bench=1

echo
"$build/bench/eval_bench" "$@"
echo
scripts/callgrind-eval.sh "$build"
echo
"$build/bench/eval_stream"
echo
cpu=${BENCH_CPU:-$(taskset -pc $$ | sed 's/.*[-,]//')}
if ((have_trace_bench)); then
    taskset -c "$cpu" "$build/bench/trace_bench"
else
    echo "trace_bench not built (GSL and Boost, libgsl-dev and libboost-dev, are its peers): no comparison of the tracer"
fi
echo
taskset -c "$cpu" "$build/bench/fit_bench"
