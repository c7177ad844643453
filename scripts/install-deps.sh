#!/usr/bin/env bash
# Installs the build and test tools with apt-get when they are missing and we
# are root; otherwise says what to install and leaves it to the caller.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg googletest || need+=(googletest)
have_pkg nlohmann-json3-dev || need+=(nlohmann-json3-dev) # the workbench tests read its JSON
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
have wine || need+=(wine)
have_pkg wine64 || need+=(wine64)
have_pkg wine32:i386 || need+=(wine32:i386)
# Sanitizer and fuzz builds (clang), benchmarks, instruction counts.
have clang++ || need+=(clang)
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
have llvm-symbolizer || need+=(llvm)
have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
have valgrind || need+=(valgrind)

((${#need[@]})) || exit 0

if [[ $(id -u) -ne 0 ]] || ! have apt-get; then
    echo "missing: ${need[*]}"
    echo "install them with: sudo apt-get install ${need[*]}"
    echo "(wine32:i386 needs: sudo dpkg --add-architecture i386 && sudo apt-get update)"
    exit 0
fi

echo "== installing: ${need[*]}"
if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
