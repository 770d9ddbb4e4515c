#!/usr/bin/env bash
# Compiles and links the Windows-only, Qt-free parts of the launcher (the shell starter and the
# factory that picks it) with the MinGW-w64 cross compiler. Nothing is run. Exits non-zero when
# the compiler is missing or the code does not build without warnings.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src/platform"
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++}

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "check-windows-layer: $cxx not found (Debian package mingw-w64)" >&2
    exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$src" \
    "$here/shell_starter_smoke.cpp" "$src/win/ShellProgramStarter.cpp" \
    -lshell32 -o "$out/shell_starter_smoke.exe"

echo "check-windows-layer: Windows starter builds"
