#!/usr/bin/env bash
# bench.sh [BUILD_DIR [BENCHMARK OPTIONS...]] -- builds the module and the
# benchmarks (native, Release; BUILD_DIR defaults to build/linux) and prints
# the evaluator's performance figures, each measured within one run (the
# tracer's come from grinprobe bench):
#   - one evaluation through the exported function against the same
#     arithmetic inlined (time, and their ratio);
#   - throughput and scaling efficiency from one thread to every core;
#   - instructions per evaluation under callgrind, both ways.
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
cmake --build "$build" --target tolm_udg_sph eval_bench eval_count

echo
"$build/bench/eval_bench" "$@"
echo
scripts/callgrind-eval.sh "$build"
