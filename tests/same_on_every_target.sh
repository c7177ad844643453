#!/usr/bin/env bash
# The workbench gives the same bytes on every target: each target's
# grinprobe, on that target's module, runs the same commands (the Windows
# ones under Wine), and every output must equal the Linux one.
#   tests/same_on_every_target.sh linux win32 win64
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=(
    "eval --point 3,4,10 --point 0,0,2 --point 1e-300,-0,7"
    "trace --ball 2 --fan 31"
    "trace --lens 2,0.4,-0.3,1.5 --fan 9 --angle 4"
    "trace --ball 2.5 --n0 1.8 --coef 0,0,0,-0.025,0.5 --angle 5 --fan 61 --tol 1e-3"
    "trace --lens 1,0,0.5,1 --angle 10 --n0 1.7 --coef 0,-0.05,0,-0.005,0.5 --fan 41 --tol 1e-9"
    "trace --ball 2 --fan 9 --step 0.05"
    "focus --ball 2"
    "focus --n0 1.7 --coef 0,-0.05,0,-0.005,0.5 --ball 2 --aperture 1.9"
    "image --ball 2 --aperture 0.6"
    "focus --ball 2 --aperture 1 --abbe 55,,40 --object-distance 3"
    "focus --ball 2 --aperture 0.5 --field 0,5,10 --abbe 40 --stop front"
    "fit --law luneburg --radius 2 --fix a1=0,a3=0"
    "tolerance --ball 2 --aperture 0.5 --pupil 9 --tolerances n0=5e-4,a2=2e-4,k=0.01,radius=5e-3 --distribution normal --trials 40"
    "tolerance --lens 1,0.2,-0.2,1 --coef 0,-1e-6,0,0,0.01 --aperture 0.3 --pupil 9 --tolerances a2=1e-7,k=1e-4,t=0.01,c1=1e-3,c2=1e-3 --trials 40 --seed 9"
    "design --ball 2 --efl 2.6 --vary n0,a2 --aperture 1.4 --pupil 5 --index-range 1.45,1.8"
)

# And the pictures, to the byte (an index map's pixels included).
pictures=(
    "trace --ball 2 --fan 5"
    "focus --ball 2"
    "image --ball 2 --aperture 0.6"
    "fit --law luneburg --radius 2 --fix a1=0,a3=0"
)

run_target() { # target: writes $work/<target>.<i> and $work/<target>.picture<i>.svg
    local target=$1 exe module wine=()
    if [[ $target == win* ]]; then
        exe=build/$target/tools/grinprobe.exe module=build/$target/tolm_udg_sph.dll
        wine=(env WINEPREFIX="$PWD/build/$target/wineprefix" WINEDEBUG=-all wine)
    else
        exe=build/$target/tools/grinprobe module=build/$target/tolm_udg_sph.so
    fi
    local i=0
    for c in "${commands[@]}"; do
        read -r -a words <<<"$c"
        # Windows ends its text lines with CR LF; the module's own path, which
        # some documents name, is each target's.
        "${wine[@]}" "$exe" "${words[0]}" "$module" "${words[@]:1}" --format csv 2>"$work/$target.err" |
            tr -d '\r' | sed "s|$module|MODULE|g" >"$work/$target.$i"
        [[ ${PIPESTATUS[0]} == 0 ]] || { echo "$target: grinprobe $c failed:"; cat "$work/$target.err"; return 1; }
        i=$((i + 1))
    done
    i=0
    for c in "${pictures[@]}"; do
        read -r -a words <<<"$c"
        "${wine[@]}" "$exe" "${words[0]}" "$module" "${words[@]:1}" --svg "$work/$target.picture$i.svg" \
            >/dev/null 2>"$work/$target.err" ||
            { echo "$target: grinprobe $c --svg failed:"; cat "$work/$target.err"; return 1; }
        i=$((i + 1))
    done
}

status=0
for target in "$@"; do
    run_target "$target" || status=1
done
for target in "${@:2}"; do
    for i in "${!commands[@]}"; do
        if ! cmp -s "$work/$1.$i" "$work/$target.$i"; then
            echo "$target differs from $1: grinprobe ${commands[$i]}"
            diff "$work/$1.$i" "$work/$target.$i" | head -5
            status=1
        fi
    done
done
for target in "${@:2}"; do
    for i in "${!pictures[@]}"; do
        cmp -s "$work/$1.picture$i.svg" "$work/$target.picture$i.svg" ||
            { echo "$target differs from $1: grinprobe ${pictures[$i]} --svg"; status=1; }
    done
done
((status == 0)) && echo "the same bytes on ${*}: ${#commands[@]} commands, ${#pictures[@]} pictures"
exit $status
