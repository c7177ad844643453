#!/usr/bin/env bash
# pictures.sh [BUILD] -- draws every picture in docs/ again from a built tree
# (default build/linux), with the very command the README quotes for it:
# each `$P ... --svg docs/NAME.svg` in README.md and docs/*.md, once,
# $P and $M being the tree's workbench and module; then its PNG beside it,
# 1200 pixels wide (rsvg-convert).  The test grinprobe.Pages/DocsPicture.IsWhatItsCommandDraws/PAGE_PICTURE
# holds docs/ to the same commands.
set -euo pipefail
set -f # the commands' words are split, never globbed
cd "$(dirname "$0")/.."
build=${1:-build/linux}
P=$build/tools/grinprobe
M=$build/tolm_udg_sph.so
for tool in "$P" "$M"; do
    [[ -e $tool ]] || { echo "pictures.sh: $tool is missing: build first (scripts/build.sh)" >&2; exit 2; }
done
command -v rsvg-convert >/dev/null ||
    { echo "pictures.sh: needs rsvg-convert: apt-get install librsvg2-bin" >&2; exit 2; }

# shellcheck disable=SC2016 # $P and $M are the README's own words, matched as written
commands=$(grep -rho --include='*.md' '\$P [^#`]*--svg docs/[^ `]*' README.md docs | sort -u)
[[ -n $commands ]] || { echo "pictures.sh: README.md and docs/*.md quote no --svg docs/ command" >&2; exit 1; }
while read -r line; do
    words=${line#\$P }
    words=${words//\$M/$M}
    svg=${line##*--svg }
    echo "grinprobe $words"
    # shellcheck disable=SC2086 # the command's words, as the README writes them
    "$P" $words >/dev/null
    rsvg-convert -w 1200 "$svg" -o "${svg%.svg}.png"
done <<<"$commands"
