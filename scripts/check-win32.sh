#!/usr/bin/env bash
# Compile check of the Windows backend's Qt-free core with Debian's mingw-w64
# cross compiler: catches typos and SDK mismatches (including the constant
# tables, checked against windows.h) without a Windows machine. Nothing runs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

CXX=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null 2>&1; then CXX="$candidate"; break; fi
done
if [ -z "$CXX" ]; then
  echo "check-win32: no mingw-w64 C++ compiler found (package g++-mingw-w64-x86-64)" >&2
  exit 1
fi

shopt -s nullglob
sources=("$ROOT"/src/platform/win32/core/*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "check-win32: no sources under src/platform/win32/core" >&2
  exit 1
fi
for src in "${sources[@]}"; do
  "$CXX" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$ROOT/src" "$src"
done
echo "check-win32: ${#sources[@]} file(s) of the Windows backend compile with $CXX"
