#!/usr/bin/env bash
# check_imports.sh OBJDUMP PROGRAM -- a Windows program runs on a bare
# system: its import table lists only the system's DLLs (no zlib, C++
# runtime or thread library DLL to ship beside it).
set -euo pipefail
objdump=$1
program=$2
needed=$("$objdump" -p "$program" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
echo "$program needs: $needed"
status=0
shopt -s nocasematch
for dll in $needed; do
    [[ $dll =~ ^(KERNEL32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$ ]] ||
        { echo "FAIL: $program depends on $dll"; status=1; }
done
exit $status
