#!/usr/bin/env bash
# callgrind-eval.sh [BUILD_DIR] -- counts the instructions of one evaluation
# with valgrind's callgrind: through the exported function, and with the same
# arithmetic inlined (the limit).  Instruction counts do not depend on how
# busy the machine is, so this figure repeats where timings do not.
#
# Each kind runs twice, for two numbers of evaluations; loading the module
# and starting the program cost the same both times, so the difference in
# instructions over the difference in evaluations is one evaluation, loop
# included.  The evaluator's own count comes from callgrind's inclusive cost
# of tolm_udg_sph, checked against its code: straight-line code runs each
# of its instructions exactly once per call.
set -euo pipefail
build=${1:-build/linux}
driver=$build/bench/eval_count
module=$build/tolm_udg_sph.so

for tool in valgrind callgrind_annotate objdump; do
    command -v "$tool" >/dev/null || { echo "callgrind-eval.sh: error: $tool not found (apt-get install valgrind binutils)" >&2; exit 1; }
done
for file in "$driver" "$module"; do
    [[ -x $file || -f $file ]] || { echo "callgrind-eval.sh: error: $file not found (build $build first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
few=1000
many=2000

# count KIND PASSES -> "INSTRUCTIONS EVALUATIONS EVALUATOR_INSTRUCTIONS"
count() {
    local out=$work/$1.$2
    TOLM_UDG_SPH_MODULE=$module valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$driver" "$1" "$2" >"$out.stdout" 2>"$out.stderr" ||
        { cat "$out.stderr" >&2; echo "callgrind-eval.sh: error: $driver $1 $2 failed" >&2; exit 1; }
    local total evaluations inside
    total=$(awk '$1 == "summary:" {print $2}' "$out")
    evaluations=$(awk '{print $1; exit}' "$out.stdout")
    inside=$(callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
        awk '/:tolm_udg_sph( |$)/ {gsub(",", "", $1); print $1; exit}')
    echo "$total $evaluations ${inside:-0}"
}

# Assignments, so that a failed run stops the script (set -e).
ex_few=$(count exported $few)
ex_many=$(count exported $many)
in_few=$(count inlined $few)
in_many=$(count inlined $many)
read -r ex_few_ir ex_few_n _ <<<"$ex_few"
read -r ex_many_ir ex_many_n ex_many_in <<<"$ex_many"
read -r in_few_ir in_few_n _ <<<"$in_few"
read -r in_many_ir in_many_n _ <<<"$in_many"

body=$(objdump -d --no-show-raw-insn "$module" |
    awk '/<tolm_udg_sph>:/ {on = 1; next} on && NF == 0 {exit} on {n++} END {print n + 0}')

awk -v exf="$ex_few_ir" -v exm="$ex_many_ir" -v exnf="$ex_few_n" -v exnm="$ex_many_n" \
    -v inf="$in_few_ir" -v inm="$in_many_ir" -v innf="$in_few_n" -v innm="$in_many_n" \
    -v inside="$ex_many_in" -v calls="$ex_many_n" -v body="$body" -v module="$module" '
BEGIN {
    exported = (exm - exf) / (exnm - exnf)
    inlined = (inm - inf) / (innm - innf)
    printf "== instructions per evaluation (callgrind; %d minus %d evaluations)\n", exnm, exnf
    printf "exported function (loaded by path), loop included:  %6.2f\n", exported
    printf "the same arithmetic inlined, loop included:         %6.2f\n", inlined
    printf "ratio exported / inlined:                           %6.3f   (the call adds %.2f)\n", exported / inlined, exported - inlined
    printf "inside tolm_udg_sph, per call:                      %6.2f   (%d instructions in its code: %s)\n", inside / calls, body, (inside == body * calls) ? "each runs once" : "NOT straight-line"
}'
