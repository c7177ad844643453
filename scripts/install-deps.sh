#!/usr/bin/env bash
# install-deps.sh [build|test] -- installs what is missing with apt-get when
# we are root; otherwise says exactly what to install.
#   build  what scripts/build.sh needs: the compilers (native and mingw-w64),
#          CMake, Ninja and the workbench's libraries
#   test   that, and what only the tests need: GoogleTest, Wine, clang for
#          the sanitizer and fuzz builds, Google Benchmark, GSL and Boost (peers
#          for the benchmarks), valgrind, rsvg-convert (the PNGs of docs/)
# Exits 1 only when the Linux build itself cannot be made (cmake, ninja,
# g++ or a library it needs missing); without the rest, the scripts skip
# what they cannot build or run and say so.
set -euo pipefail
set_name=${1:-test}
case $set_name in
build | test) ;;
*)
    echo "usage: install-deps.sh [build|test]" >&2
    exit 2
    ;;
esac

need=()     # missing packages
required=() # of those, the ones the Linux build cannot do without
have() { command -v "$1" >/dev/null 2>&1; }
# Without dpkg (not Debian) a library cannot be looked up here: CMake will say.
have_pkg() {
    have dpkg-query || return 0
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
# want PACKAGE [COMMAND]: the package, unless its command (or itself) is there.
want() {
    local package=$1 command=${2:-}
    if [[ -n $command ]]; then
        have "$command" && return
    else
        have_pkg "$package" && return
    fi
    need+=("$package")
}
# must: the same, for what the Linux build needs.
must() {
    local before=${#need[@]}
    want "$@"
    ((${#need[@]} == before)) || required+=("$1")
}

# ---- build: the module, the workbench and the main job -------------------------
must cmake cmake
must ninja-build ninja
must g++ g++
must nlohmann-json3-dev # the workbench writes JSON with it
must libeigen3-dev      # the workbench's fits
must zlib1g-dev         # the workbench's PNG pictures
want g++-mingw-w64-i686 i686-w64-mingw32-g++-posix
want g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++-posix
want libz-mingw-w64-dev # zlib for the Windows workbench

# ---- test: only what the tests, sanitizer, fuzz and benchmark builds need ------
if [[ $set_name == test ]]; then
    want libgtest-dev
    want googletest # its sources, compiled for the Windows tests
    want wine wine
    want wine64
    want wine32:i386
    # Sanitizer and fuzz builds (clang), benchmarks, instruction counts.
    want clang clang++
    want libclang-rt-dev
    want llvm llvm-symbolizer
    want libbenchmark-dev
    want libgsl-dev # trace_bench's peer integrator (GPL: linked into that benchmark alone)
    want libboost-dev # trace_bench's Odeint peers (headers only, linked into that benchmark alone)
    want valgrind valgrind
    want librsvg2-bin rsvg-convert # scripts/pictures.sh: the PNGs of docs/
fi

((${#need[@]})) || exit 0

if [[ $(id -u) -ne 0 ]] || ! have apt-get; then
    echo "missing: ${need[*]}"
    echo "install them with: sudo apt-get update && sudo apt-get install ${need[*]}"
    if [[ " ${need[*]} " == *":i386 "* ]]; then
        echo "(wine32:i386 needs first: sudo dpkg --add-architecture i386)"
    fi
    if ((${#required[@]})); then
        echo "install-deps.sh: error: the build cannot run without: ${required[*]}" >&2
        exit 1
    fi
    exit 0
fi

echo "== installing ($set_name): ${need[*]}"
if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
