#!/usr/bin/env bash
# check_module.sh OBJDUMP MODULE -- what the built module shows a host:
#  - it exports exactly tolm_udg_sph and tolmumrtype, by plain name;
#  - it needs nothing at run time beyond the system's C library;
#  - the evaluator is straight-line code: no jump, no call, one square root,
#    no x87 instruction and no fused multiply-add.
set -euo pipefail
objdump=$1
module=$2
status=0
fail() { echo "FAIL: $module: $*"; status=1; }

format=$("$objdump" -f "$module" | sed -n 's/.*file format //p')
echo "$module: $format"

case $format in
elf*)
    exports=$("$objdump" -T "$module" | awk '$0 ~ / g / && $0 !~ /\*UND\*/ {print $NF}' | sort | tr '\n' ' ')
    needed=$("$objdump" -p "$module" | awk '$1 == "NEEDED" {print $2}' | sort | tr '\n' ' ')
    allowed_deps='^(libc\.so\.6|libm\.so\.6)$'
    evaluator='tolm_udg_sph'
    ;;
pei-*)
    exports=$("$objdump" -p "$module" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next} t {t = 0}' |
        sort | tr '\n' ' ')
    needed=$("$objdump" -p "$module" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
    allowed_deps='^(KERNEL32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll)$'
    # 32-bit C symbols carry a leading underscore in the symbol table.
    if [[ $format == pei-i386 ]]; then evaluator='_tolm_udg_sph'; else evaluator='tolm_udg_sph'; fi
    ;;
*)
    fail "unknown format '$format'"
    exit 1
    ;;
esac

echo "exports: $exports"
[[ "$exports" == "tolm_udg_sph tolmumrtype " ]] || fail "exports '$exports', expected exactly 'tolm_udg_sph tolmumrtype'"

echo "needs: $needed"
for dll in $needed; do
    shopt -s nocasematch
    [[ $dll =~ $allowed_deps ]] || fail "depends on $dll"
    shopt -u nocasematch
done

body=$("$objdump" -d --no-show-raw-insn "$module" |
    awk -v name="<$evaluator>:" '$2 == name && !seen {on = 1; seen = 1; next} on && NF == 0 {on = 0} on {print}')
[[ -n $body ]] || { fail "no code found for $evaluator"; exit 1; }
echo "evaluator: $(wc -l <<<"$body") instructions"
mnemonics=$(awk -F'\t' '{print $2}' <<<"$body" | awk '{print $1}')
grep -Eq '^(j[a-z]+|call[lq]?|loop[a-z]*)$' <<<"$mnemonics" && fail "evaluator has a jump or call: $(grep -E '^(j|call|loop)' <<<"$mnemonics" | sort -u | tr '\n' ' ')"
grep -Eq '^f[a-z]+$' <<<"$mnemonics" && fail "evaluator uses x87 instructions: $(grep -E '^f' <<<"$mnemonics" | sort -u | tr '\n' ' ')"
grep -Eq '^vfn?m(add|sub)' <<<"$mnemonics" && fail "evaluator uses fused multiply-add"
[[ $(grep -Ec '^v?sqrt[sp]d$' <<<"$mnemonics") -eq 1 ]] || fail "evaluator does not have exactly one sqrt instruction"

[[ $status -eq 0 ]] && echo "module check passed"
exit $status
