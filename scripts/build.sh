#!/usr/bin/env bash
# Configures and builds Tivra (program, devserver, tests, benchmarks).
#   scripts/build.sh [BUILD_DIR] [extra cmake -D options...]
# TIVRA_SANITIZE=1 builds with ASan and UBSan.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
shift || true

SANITIZE=OFF
if [ "${TIVRA_SANITIZE:-0}" = "1" ]; then SANITIZE=ON; fi

if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  ccache --max-size=5G >/dev/null 2>&1 || true
fi

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DTIVRA_SANITIZE="$SANITIZE" "$@" >/dev/null
JOBS="${TIVRA_JOBS:-$(nproc)}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
