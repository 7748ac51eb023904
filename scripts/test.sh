#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#   scripts/test.sh [ctest arguments...]
# Starts its own Xvfb for the tests labelled "xvfb", and compile-checks the
# Windows backend with mingw-w64.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TIVRA_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$BUILD_DIR"
"$ROOT/scripts/fuzz-smoke.sh"

if [ -x "$ROOT/scripts/check-win32.sh" ]; then
  "$ROOT/scripts/check-win32.sh"
fi

# A private X server for the desktop tests.
XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
if command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export TIVRA_XVFB_DISPLAY=":$n"
      for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    fi
  done
fi
# Tests choose the offscreen platform unless they are the xvfb ones.
export DISPLAY="${TIVRA_XVFB_DISPLAY:-${DISPLAY:-}}"
unset QT_QPA_PLATFORM

cd "$BUILD_DIR"
status=0
ctest --output-on-failure --parallel "${TIVRA_TEST_JOBS:-$(nproc)}" "$@" || status=$?

# A test that could not run (a program it needs is missing, or the X
# display: it fails in CI, CI=true, and is skipped elsewhere) is named here, last, so that a green run
# without it does not pass for a whole one.
log="$BUILD_DIR/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  unrun="$(grep -E '^(SKIP   : |FAIL!  : |SKIP: |FAIL: ).* cannot run: ' "$log" || true)"
  if [ -n "$unrun" ]; then
    echo
    echo "################################################################"
    if [ "${CI:-}" = true ]; then
      echo "test: FAILED: a test could not run (CI=true: a missing program fails the run):"
    else
      echo "test: NOT RUN (skipped, not passed; in CI this fails the run):"
    fi
    echo "$unrun" | sed 's/^/test:   /'
    echo "################################################################"
  fi
fi
exit $status
