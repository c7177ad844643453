#!/usr/bin/env bash
# The workbench's outputs before and after a change, side by side: builds
# REV (default: main) in build/before-REV, runs the same commands with it
# and with build/linux on one copy of the module, in text, CSV and JSON and
# with their pictures, and lists every output that differs.  For changes
# that mean to change no byte: exit 0 only if none differs.
#   scripts/same_as_before.sh [REV]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
before=build/before-$(git rev-parse --short "$rev")
after=build/linux
[[ -x $after/tools/grinprobe ]] || { echo "build $after first (cmake --build --preset linux)"; exit 2; }

if [[ ! -x $before/tools/grinprobe ]]; then
    src=$before-src
    rm -rf "$src" && mkdir -p "$src"
    git archive "$rev" | tar -x -C "$src"
    cmake -S "$src" -B "$before" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        -DTOLM_UDG_SPH_GOOGLETEST_SOURCE="$PWD/$before/no-googletest" >"$before.log" 2>&1
    cmake --build "$before" --target grinprobe >>"$before.log" 2>&1 || { cat "$before.log"; exit 2; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One module for both, at one path: the outputs name it.
module=$work/tolm_udg_sph.so
cp "$after/tolm_udg_sph.so" "$module"
printf 'r,n\n0,1.6\n0.5,1.59\n1,1.575\n1.5,1.55\n2,1.5\n' >"$work/data.csv"

commands=(
    "info"
    "eval --point 3,4,10 --point 0,0,2 --point 1e-300,-0,7"
    "check --points 200"
    "trace --ball 2 --fan 31"
    "trace --lens 2,0.4,-0.3,1.5 --fan 9 --angle 4"
    "trace --ball 2.5 --n0 1.8 --coef 0,0,0,-0.025,0.5 --angle 5 --fan 61 --tol 1e-3"
    "trace --ball 2 --fan 9 --step 0.05"
    "trace --ball 2 --fan 9 --step 0.3"
    "focus --ball 2"
    "focus --n0 1.7 --coef 0,-0.05,0,-0.005,0.5 --ball 2 --aperture 1.9"
    "focus --lens 2,0.4,-0.3,1.5 --aperture 0.8"
    "focus --ball 2 --aperture 1 --abbe 55,,40 --object-distance 3"
    "focus --ball 2 --aperture 0.5 --field 0,5,10 --abbe 40 --stop front"
    "image --ball 2 --aperture 0.6"
    "image --ball 2 --aperture 0.5 --field 0,3"
    "image --ball 2 --aperture 0.5 --abbe 50"
    "fit --law luneburg --radius 2 --fix a1=0,a3=0"
    "fit --data DATA --k 0.5"
    "tolerance --ball 2 --aperture 0.5 --pupil 9 --tolerances n0=5e-4,a2=2e-4,k=0.01,radius=5e-3 --trials 20"
    "design --ball 2 --efl 2.6 --vary n0,a2 --aperture 1.4 --pupil 5 --index-range 1.45,1.8"
)

run() { # build out-prefix: each command in text, csv and json, and its picture
    local exe=$1/tools/grinprobe out=$2 i=0 c f
    for c in "${commands[@]}"; do
        c=${c//DATA/$work/data.csv}
        read -r -a words <<<"$c"
        for f in text csv json; do
            "$exe" "${words[0]}" "$module" "${words[@]:1}" --format "$f" >"$out.$i.$f" 2>&1 || echo "exit $?" >>"$out.$i.$f"
        done
        case ${words[0]} in info | eval | check) ;; *)
            "$exe" "${words[0]}" "$module" "${words[@]:1}" --svg "$out.$i.svg" >/dev/null 2>&1 || echo "exit $?" >>"$out.$i.svg" ;;
        esac
        i=$((i + 1))
    done
}

run "$before" "$work/before"
run "$after" "$work/after"
# Times change from run to run: "for 0.014 s", "seconds":0.5.
for o in "$work"/before.* "$work"/after.*; do
    sed -E -i 's/[0-9][0-9.e+-]* s([^a-z]|$)/T s\1/g; s/"seconds":[0-9.e+-]+/"seconds":T/g' "$o"
done
status=0
for i in "${!commands[@]}"; do
    for f in text csv json svg; do
        [[ -e $work/before.$i.$f || -e $work/after.$i.$f ]] || continue
        if ! cmp -s "$work/before.$i.$f" "$work/after.$i.$f"; then
            echo "differs ($f): grinprobe ${commands[$i]}"
            diff "$work/before.$i.$f" "$work/after.$i.$f" | head -6 | cut -c1-160 || true
            status=1
        fi
    done
done
((status)) || echo "the same bytes as $rev: ${#commands[@]} commands, text, CSV, JSON and pictures"
exit $status
