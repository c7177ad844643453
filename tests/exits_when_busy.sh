#!/usr/bin/env bash
# exits_when_busy.sh RUNS PROGRAM [EMULATOR...] -- runs PROGRAM RUNS times,
# eight at a time on two CPUs (a busy small machine, as CI's), and fails
# unless every run exits 0.
#
# It is a race that it looks for (a test program dying at its end while a
# thread of it is still starting, gtest_watcher.h): a run of this check
# finds it in most runs, not in all.
set -euo pipefail
runs=$1 program=$2
shift 2
pin=()
if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then
    pin=(taskset -c 0,1)
fi
# A run that fails keeps its output, so that the failure says what it was.
kept=$(mktemp -d)
trap 'rm -rf "$kept"' EXIT
statuses=$(seq "$runs" | "${pin[@]}" xargs -P8 -I{} "$BASH" -c \
    'out=$1/{}; shift; "$@" >"$out" 2>&1; s=$?; ((s)) || rm -f "$out"; echo $s' - "$kept" "$@" "$program" |
    sort | uniq -c)
echo "exit statuses of $runs runs (count, status):"
echo "$statuses"
for out in "$kept"/*; do
    [[ -e $out ]] || break
    echo "the output of a run that failed (run $(basename "$out")):"
    tail -n 20 "$out"
    break
done
[[ $(echo "$statuses" | awk '{print $2}') == 0 ]]
