#!/usr/bin/env bash
# Builds the Windows backend's core test with mingw-w64 and runs it under
# Wine on a private Xvfb display:
#   scripts/run-wine-tests.sh [output dir]
# The Wine prefix is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/tivra/wine-prefix
# (the first start builds it, ~20 s); runs on one prefix are serialised by a
# lock. Wine and Xvfb are stopped when the script ends. No network is used:
# the Mono and Gecko installers are switched off.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build/wine}"
mkdir -p "$OUT"

fail() { echo "run-wine-tests: $*" >&2; exit 1; }

CXX=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null 2>&1; then CXX="$candidate"; break; fi
done
[ -n "$CXX" ] || fail "no mingw-w64 C++ compiler (package g++-mingw-w64-x86-64; scripts/install-deps.sh installs it)"

# Debian's wine64 package keeps its loader out of PATH.
WINE=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINE="$candidate"; break; fi
done
[ -n "$WINE" ] || fail "wine64 is missing (scripts/install-deps.sh installs it)"
WINESERVER=""
for candidate in "$(dirname "$WINE")/wineserver64" "$(dirname "$WINE")/wineserver" "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINESERVER="$candidate"; break; fi
done
[ -n "$WINESERVER" ] || fail "wineserver is missing next to $WINE"
command -v Xvfb >/dev/null 2>&1 || fail "Xvfb is missing (package xvfb)"
# A window manager: without one, Wine waits 2 s for the withdrawn state of
# every window it hides or destroys, and activation is not what a desktop does.
command -v openbox >/dev/null 2>&1 || fail "openbox is missing (scripts/install-deps.sh installs it)"
command -v xprop >/dev/null 2>&1 || fail "xprop is missing (package x11-utils)"

# 1. The test program: the core's sources, the notification helper's
# portable logic and Windows platform file, and the test, linked statically;
# rebuilt when a source, a header or this script is newer than it.
EXE="$OUT/win32core_test.exe"
sources=("$ROOT"/src/platform/win32/core/*.cpp "$ROOT"/tests/wine/*.cpp
         "$ROOT"/notifyhelper/{TextCodec,NotificationSnapshot,HelperOptions,StateFile}.cpp
         "$ROOT"/notifyhelper/win32/*.cpp)
inputs=("${sources[@]}" "$ROOT"/src/platform/win32/core/*.h "$ROOT"/tests/wine/*.h "$ROOT"/src/platform/*.h
        "$ROOT"/notifyhelper/*.h "${BASH_SOURCE[0]}")
stale=1
if [ -f "$EXE" ]; then
  stale=0
  for f in "${inputs[@]}"; do
    if [ "$f" -nt "$EXE" ]; then stale=1; break; fi
  done
fi
if [ "$stale" -eq 1 ]; then
  start_build=$SECONDS
  CCACHE=""
  if command -v ccache >/dev/null 2>&1; then CCACHE="ccache"; fi
  mkdir -p "$OUT/obj"
  objects=()
  pids=()
  for src in "${sources[@]}"; do
    obj="$OUT/obj/$(basename "$(dirname "$src")")_$(basename "${src%.cpp}").o"
    objects+=("$obj")
    $CCACHE "$CXX" -std=c++17 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
      -I"$ROOT/src" -I"$ROOT/tests/wine" -I"$ROOT/notifyhelper" -c "$src" -o "$obj" &
    pids+=($!)
    # At most three compilers at once: the machine is shared.
    if [ ${#pids[@]} -ge 3 ]; then wait "${pids[0]}" || fail "compiling failed"; pids=("${pids[@]:1}"); fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "compiling failed"; done
  "$CXX" -static -o "$EXE.tmp" "${objects[@]}" -luser32 -lgdi32 -lshell32 -ladvapi32 -lcrypt32 -lpsapi -lole32 -luuid
  mv -f "$EXE.tmp" "$EXE"
  echo "run-wine-tests: built $(basename "$EXE") with $CXX in $((SECONDS - start_build)) s"
fi

# 2. The prefix, one run at a time.
CACHE="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tivra"
mkdir -p "$CACHE"
export WINEPREFIX="$CACHE/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset WAYLAND_DISPLAY
exec 9>"$CACHE/wine-prefix.lock"
flock 9

# 3. A private X server on a free display (never :0) with a window manager.
XVFB_PID=""
WM_PID=""
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  for pid in $WM_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
# ctest ends a run that overstays its time-out with SIGTERM: clean up then too.
trap 'exit 143' TERM INT HUP
unset DISPLAY
for n in $(shuf -i 140-239); do
  if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
  # -noreset: the server would start over each time its last client left
  # (each probe for the window manager below), and a client connecting
  # meanwhile, openbox on a busy machine, could not open the display.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    if [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  XVFB_PID=""
done
[ -n "${DISPLAY:-}" ] && [ -n "$XVFB_PID" ] || fail "could not start Xvfb on a free display"
openbox --sm-disable >"$OUT/openbox.log" 2>&1 &
WM_PID=$!
for _ in $(seq 1 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  kill -0 "$WM_PID" 2>/dev/null || fail "openbox did not start on $DISPLAY: $(tail -n 3 "$OUT/openbox.log" | tr '\n' ' ')"
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "openbox did not take $DISPLAY"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start_boot=$SECONDS
  echo "run-wine-tests: creating the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot did not create $WINEPREFIX"
  echo "run-wine-tests: prefix ready in $((SECONDS - start_boot)) s"
fi

# 4. The run, waited for in the background so a signal reaches the traps.
start_run=$SECONDS
"$WINE" "$EXE" 2> "$OUT/wine-stderr.log" &
WINE_PID=$!
set +e
wait "$WINE_PID"
rc=$?
set -e
echo "run-wine-tests: test ran in $((SECONDS - start_run)) s, exit code $rc"
if [ "$rc" -ne 0 ] && [ -s "$OUT/wine-stderr.log" ]; then
  echo "run-wine-tests: Wine's messages:" >&2
  tail -n 40 "$OUT/wine-stderr.log" >&2
fi
exit "$rc"
