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

# The build command on machines without some packages.  Without GoogleTest
# and Google Benchmark, the module and the workbench must still build, the
# workbench run the module, and cmake --install put both in place.  Without
# the workbench's libraries too (nlohmann-json, Eigen, zlib), the plug-in
# must still build alone, and the configure step say what was left out.
echo
echo "== building without the test packages, then without any library"
failed=()
bare=build/no-test-packages
if cmake -S . -B "$bare" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DTOLM_UDG_SPH_GOOGLETEST_SOURCE="$PWD/$bare/no-googletest" >"$bare.log" 2>&1 &&
    cmake --build "$bare" >>"$bare.log" 2>&1 &&
    "$bare"/tools/grinprobe info "$bare"/tolm_udg_sph.so &&
    rm -rf "$bare/prefix" && cmake --install "$bare" --prefix "$bare/prefix" >>"$bare.log" 2>&1 &&
    "$bare"/prefix/bin/grinprobe info "$bare"/prefix/lib/tolm_udg_sph.so >/dev/null; then
    echo "module and workbench built and installed without GoogleTest and Google Benchmark"
else
    cat "$bare.log"
    failed+=("build without the test packages")
fi
alone=build/no-packages
if cmake -S . -B "$alone" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_Eigen3=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON >"$alone.log" 2>&1 &&
    grep -q "The plug-in builds alone" "$alone.log" &&
    cmake --build "$alone" >>"$alone.log" 2>&1 &&
    [[ -f $alone/tolm_udg_sph.so && ! -e $alone/tools/grinprobe ]]; then
    echo "the plug-in built alone without nlohmann-json, Eigen, zlib and GoogleTest"
else
    cat "$alone.log"
    failed+=("build without any library")
fi

# The Windows tests run on a brand-new Wine prefix each time, as on a new
# machine: made here, alone, and settled (Wine's background processes gone)
# before any test starts, so that no test races Wine making it.
new_wine_prefix() {
    local prefix=$PWD/$1
    { WINEPREFIX=$prefix wineserver -k && WINEPREFIX=$prefix wineserver -w; } 2>/dev/null || true
    rm -rf "$prefix"
    WINEPREFIX=$prefix WINEDEBUG=-all wine wineboot --init </dev/null >"$prefix.log" 2>&1 &&
        WINEPREFIX=$prefix wineserver -w || { cat "$prefix.log"; return 1; }
}

for preset in "${TARGETS[@]}"; do
    echo
    echo "== testing $preset"
    if [[ $preset == win* ]]; then
        if ! command -v wine >/dev/null; then
            MISSING+=("$preset tests: apt-get install wine wine64 wine32:i386")
            continue
        fi
        if ! new_wine_prefix "build/$preset/wineprefix"; then
            failed+=("$preset (making its Wine prefix)")
            continue
        fi
    fi
    ctest --preset "$preset" || failed+=("$preset")
done

# The workbench's numbers, to the byte, on every target it could test.
tested=()
for preset in "${TARGETS[@]}"; do
    [[ $preset == win* ]] && ! command -v wine >/dev/null && continue
    tested+=("$preset")
done
if ((${#tested[@]} > 1)); then
    echo
    echo "== the same output on ${tested[*]}"
    tests/same_on_every_target.sh "${tested[@]}" || failed+=("the same output on every target")
fi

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
