#!/bin/sh
# run-under-wine.sh WINE PROGRAM [ARGS...] -- how the Windows builds run
# their test programs (their CMAKE_CROSSCOMPILING_EMULATOR).
#
# The first program in a Wine prefix also starts Wine's own background
# processes, which outlive it and hold on to its standard output and
# error.  Were those ctest's pipes, ctest (and the listing of a program's
# tests) would wait for the background processes to end, seconds for every
# program.  So the program writes to files here, copied out once it ends.
set -u
wine=$1
shift
dir=$(mktemp -d) || exit 125
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' HUP INT TERM
"$wine" "$@" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
exit "$status"
