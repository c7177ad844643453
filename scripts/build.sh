#!/usr/bin/env bash
# Builds the plug-in for every target this machine can build (Linux x86-64,
# and with mingw-w64 the 32-bit and 64-bit Windows DLLs), packs the Windows
# release archive, then runs the main job: the workbench loads the fresh
# Linux module by path, as a host does, and evaluates a sample profile.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/targets.sh

for preset in "${TARGETS[@]}"; do
    echo "== building $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done

if [[ " ${TARGETS[*]} " == *" win32 "* && " ${TARGETS[*]} " == *" win64 "* ]]; then
    scripts/package-windows.sh
fi

echo
echo "== modules"
for preset in "${TARGETS[@]}"; do
    ls -l build/"$preset"/tolm_udg_sph.{so,dll} 2>/dev/null || true
done

echo
echo "== main job: build/linux/tools/grinprobe build/linux/tolm_udg_sph.so"
build/linux/tools/grinprobe build/linux/tolm_udg_sph.so
