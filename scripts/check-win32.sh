#!/usr/bin/env bash
# Compile check of the Windows backend without a Windows machine:
#  - the Qt-free core (src/platform/win32/core) with Debian's mingw-w64 cross
#    compiler against the Windows SDK headers, including the constant tables
#    checked against windows.h;
#  - the Qt adapter (src/platform/win32/*.cpp), which sees only the core's
#    header and no SDK header, with the host compiler against Qt's headers.
# Nothing runs here; scripts/run-wine-tests.sh runs the core under Wine.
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
echo "check-win32: ${#sources[@]} file(s) of the Windows core compile with $CXX"

adapters=("$ROOT"/src/platform/win32/*.cpp)
if ! QT_FLAGS="$(pkg-config --cflags Qt6Core Qt6Gui 2>/dev/null)"; then
  echo "check-win32: Qt 6 development files not found by pkg-config (package qt6-base-dev)" >&2
  exit 1
fi
HOST_CXX="${HOST_CXX:-c++}"
for src in "${adapters[@]}"; do
  # shellcheck disable=SC2086
  "$HOST_CXX" -std=c++17 -fsyntax-only -fPIC -Wall -Wextra -Werror $QT_FLAGS -I"$ROOT/src" "$src"
done
echo "check-win32: ${#adapters[@]} file(s) of the Qt adapter compile against Qt's headers"

# The notification helper's portable logic, its Windows platform file and its
# entry point (the Windows notification listener is not in the tree yet).
helper=("$ROOT"/notifyhelper/*.cpp "$ROOT"/notifyhelper/win32/*.cpp)
for src in "${helper[@]}"; do
  "$CXX" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$ROOT/notifyhelper" "$src"
done
echo "check-win32: ${#helper[@]} file(s) of the notification helper compile with $CXX"
