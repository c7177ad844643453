#!/usr/bin/env bash
# Packs the Windows release archive from the win32 and win64 builds:
#   tolm_udg_sph-VERSION-windows/{win32,win64}/tolm_udg_sph.dll, include/, README.txt
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)
name=tolm_udg_sph-$version-windows
stage=build/package/$name
rm -rf "$stage"
mkdir -p "$stage"/win32 "$stage"/win64 "$stage"/include dist
# Shipped without debug symbols; the build tree keeps them for the tests.
i686-w64-mingw32-strip --strip-unneeded -o "$stage"/win32/tolm_udg_sph.dll build/win32/tolm_udg_sph.dll
x86_64-w64-mingw32-strip --strip-unneeded -o "$stage"/win64/tolm_udg_sph.dll build/win64/tolm_udg_sph.dll
cp include/tolm_udg_sph.h "$stage"/include/
cp docs/windows-README.txt "$stage"/README.txt
rm -f dist/"$name".zip
(cd build/package && cmake -E tar cf "../../dist/$name.zip" --format=zip "$name")
echo "== Windows release archive: dist/$name.zip"
cmake -E tar tf "dist/$name.zip"
