# Sourced by the build and test scripts: which targets this machine can
# build (TARGETS) and which it cannot, with what to install (MISSING).
TARGETS=(linux)
MISSING=()
if command -v i686-w64-mingw32-g++-posix >/dev/null; then
    TARGETS+=(win32)
else
    MISSING+=("win32: apt-get install g++-mingw-w64-i686")
fi
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    TARGETS+=(win64)
else
    MISSING+=("win64: apt-get install g++-mingw-w64-x86-64")
fi
