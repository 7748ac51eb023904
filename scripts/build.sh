#!/usr/bin/env bash
# Configures and builds Tivra (program, devserver, tests, benchmarks).
#   scripts/build.sh [BUILD_DIR] [extra cmake -D options...]
# TIVRA_SANITIZE=1 builds with ASan and UBSan, TIVRA_SANITIZE=thread with
# ThreadSanitizer (each into a folder of its own).
# TIVRA_BUILD_TARGETS="a b" builds only those targets (and what they need).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
shift || true

SANITIZE=OFF
TSAN=OFF
case "${TIVRA_SANITIZE:-0}" in
  1|address) SANITIZE=ON ;;
  thread) TSAN=ON ;;
esac

if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  # Paths below the source root are hashed relative to it, so a fresh clone
  # in another folder (CI) reuses what an earlier build compiled.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CCACHE_NOHASHDIR=1
  ccache --max-size=5G >/dev/null 2>&1 || true
fi

# Automoc keeps its own list of a target's headers and can miss a header that
# a folder glob picked up after the first configure ("undefined reference to
# vtable"). When the set of headers changes, start the moc output afresh.
HEADERS_STAMP="$BUILD_DIR/.tivra-headers"
headers_now="$(cd "$ROOT" && { find src tests devserver notifyhelper -name '*.h' 2>/dev/null || true; } | LC_ALL=C sort | md5sum | cut -d' ' -f1)"
if [ -f "$HEADERS_STAMP" ] && [ "$(cat "$HEADERS_STAMP")" != "$headers_now" ]; then
  find "$BUILD_DIR" -maxdepth 3 -type d -name '*_autogen' -prune -exec rm -rf {} + 2>/dev/null || true
fi

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DTIVRA_SANITIZE="$SANITIZE" -DTIVRA_TSAN="$TSAN" "$@" >/dev/null
JOBS="${TIVRA_JOBS:-$(nproc)}"
TARGET_ARGS=()
for t in ${TIVRA_BUILD_TARGETS:-}; do TARGET_ARGS+=(--target "$t"); done
cmake --build "$BUILD_DIR" --parallel "$JOBS" "${TARGET_ARGS[@]}"
mkdir -p "$BUILD_DIR" && echo "$headers_now" > "$HEADERS_STAMP"
