#!/usr/bin/env bash
# Runs every test: installs what is missing (as root, with apt-get), builds
# every target, then runs each target's tests with ctest, the Windows ones
# under Wine.  A target that cannot be built or run here is reported as
# skipped, with what to install, never as passed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

. scripts/targets.sh
scripts/build.sh

failed=()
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
        MISSING+=("$preset: apt-get install clang libclang-rt-14-dev llvm")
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
