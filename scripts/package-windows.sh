#!/usr/bin/env bash
# Packs the Windows release archive from the win32 and win64 builds:
#   tolm_udg_sph-VERSION-windows/{win32,win64}/{tolm_udg_sph.dll,grinprobe.exe},
#   include/, README.txt, grinprobe.md (the manual) with the pages it links
#   (walkthrough.md, evidence.md), LICENSE.txt
# Each file must run on a bare Windows: it may import only system DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)
name=tolm_udg_sph-$version-windows
stage=build/package/$name
rm -rf "$stage"
mkdir -p "$stage"/win32 "$stage"/win64 "$stage"/include dist
# Shipped without debug symbols; the build tree keeps them for the tests.
for target in win32 win64; do
    if [[ $target == win32 ]]; then tools=i686-w64-mingw32; else tools=x86_64-w64-mingw32; fi
    for file in tolm_udg_sph.dll tools/grinprobe.exe; do
        out=$stage/$target/$(basename "$file")
        "$tools"-strip --strip-unneeded -o "$out" build/"$target"/"$file"
        # No libstdc++, libgcc or winpthread DLL: those are not on a user's machine.
        for dll in $("$tools"-objdump -p "$out" | awk '/DLL Name:/ {print $3}'); do
            shopt -s nocasematch
            if [[ ! $dll =~ ^(KERNEL32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$ ]]; then
                echo "package-windows.sh: error: $target/$(basename "$file") needs $dll" >&2
                exit 1
            fi
            shopt -u nocasematch
        done
    done
done
cp include/tolm_udg_sph.h "$stage"/include/
cp docs/windows-README.txt "$stage"/README.txt
cp docs/grinprobe.md docs/walkthrough.md docs/evidence.md "$stage"/
cp LICENSE "$stage"/LICENSE.txt
rm -f dist/"$name".zip
(cd build/package && cmake -E tar cf "../../dist/$name.zip" --format=zip "$name")
echo "== Windows release archive: dist/$name.zip"
cmake -E tar tf "dist/$name.zip"
