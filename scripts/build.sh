#!/usr/bin/env bash
# Builds the plug-in for every target this machine can build (Linux x86-64,
# and with mingw-w64 the 32-bit and 64-bit Windows DLLs), packs the Windows
# release archive, then runs the main job: the workbench loads the fresh
# Linux module by path, as a host does, traces a fan of rays through the
# sample ball lens and draws it.  What building needs is installed first
# (as root, with apt-get; otherwise it says what to install).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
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
# The sample lens: a ball of radius 2 about (0, 0, 2), n = 1.6 at the core
# falling to 1.5 at the surface.
sample=(trace build/linux/tolm_udg_sph.so --n0 1.6 --coef 0,-0.025,0,0,0.5 --ball 2 --fan 13
        --svg build/sample-lens.svg)
echo "== main job: grinprobe ${sample[*]}"
build/linux/tools/grinprobe "${sample[@]}"
