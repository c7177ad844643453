#!/usr/bin/env bash
# Runs every test: installs what is missing (as root, with apt-get), builds
# every target, then runs each target's tests with ctest, the Windows ones
# under Wine.  A target that cannot be built or run here is reported as
# skipped, with what to install, never as passed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

. scripts/targets.sh
scripts/build.sh

# The build command on a machine without the test packages: configured with
# GoogleTest and Google Benchmark out of reach, the module and the workbench
# must still build, and the workbench run the module.
echo
echo "== building without the test packages"
failed=()
bare=build/no-test-packages
if cmake -S . -B "$bare" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DTOLM_UDG_SPH_GOOGLETEST_SOURCE="$PWD/$bare/no-googletest" >"$bare.log" 2>&1 &&
    cmake --build "$bare" >>"$bare.log" 2>&1 &&
    "$bare"/tools/grinprobe info "$bare"/tolm_udg_sph.so; then
    echo "module and workbench built without GoogleTest and Google Benchmark"
else
    cat "$bare.log"
    failed+=("build without the test packages")
fi

for preset in "${TARGETS[@]}"; do
    echo
    echo "== testing $preset"
    if [[ $preset == win* ]] && ! command -v wine >/dev/null; then
        MISSING+=("$preset tests: apt-get install wine wine64 wine32:i386")
        continue
    fi
    ctest --preset "$preset" || failed+=("$preset")
done

# The unit tests under AddressSanitizer + UBSan and ThreadSanitizer, and each
# fuzz target briefly from its seed corpus: clang builds of their own.
clang_runs=()
for preset in asan tsan fuzz; do
    echo
    echo "== building and testing $preset"
    if ! command -v clang++ >/dev/null; then
        MISSING+=("$preset: apt-get install clang libclang-rt-dev llvm")
        continue
    fi
    clang_runs+=("$preset")
    { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" && ctest --preset "$preset"; } ||
        failed+=("$preset")
done

echo
for m in "${MISSING[@]}"; do echo "SKIPPED $m"; done
if ((${#failed[@]})); then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all tests passed: ${TARGETS[*]} ${clang_runs[*]}"
