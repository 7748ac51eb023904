#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, ASan and UBSan) and
# runs each one over its corpus plus a short bounded search, so that a fault
# found once stays found. Exits non-zero on any crash, leak or sanitizer
# report; the failing input is left in fuzz-artifacts/ (ignored by git;
# TIVRA_FUZZ_ARTIFACTS).
#   scripts/fuzz-smoke.sh [--build-only]
# TIVRA_FUZZ_BUILD_DIR (default build-fuzz), TIVRA_FUZZ_SMOKE_SECONDS (default 3),
# TIVRA_JOBS (build parallelism).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(realpath -m "${TIVRA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}")"
SECONDS_EACH="${TIVRA_FUZZ_SMOKE_SECONDS:-3}"

if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CCACHE_NOHASHDIR=1
fi
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --parallel "${TIVRA_JOBS:-$(nproc)}"
if [ "${1:-}" = "--build-only" ]; then
  exit 0
fi

source "$ROOT/scripts/fuzz-env.sh"
status=0
for src in "$ROOT"/fuzz/fuzz_*.cpp; do
  name="$(basename "$src" .cpp)"
  target="${name#fuzz_}"
  work="$BUILD_DIR/work/$target"
  mkdir -p "$work"
  log="$BUILD_DIR/logs/smoke-$target.log"
  mkdir -p "$(dirname "$log")"
  # Every corpus input once, then a short search that starts from it; new
  # inputs go to the work folder, not to the repository.
  # libFuzzer writes a failing input to its working folder unless told
  # where: both runs name the artifact folder and run inside it.
  if (cd "$TIVRA_FUZZ_ARTIFACTS" \
      && "$BUILD_DIR/$name" -runs=0 -artifact_prefix="$TIVRA_FUZZ_ARTIFACTS/$target-" \
           "$ROOT/fuzz/corpus/$target" >"$log" 2>&1 \
      && "$BUILD_DIR/$name" -max_total_time="$SECONDS_EACH" -timeout=25 \
           -artifact_prefix="$TIVRA_FUZZ_ARTIFACTS/$target-" "$work" "$ROOT/fuzz/corpus/$target" >>"$log" 2>&1); then
    echo "fuzz-smoke: $target ok ($(grep -o 'Done [0-9]* runs' "$log" | tail -1 | cut -d' ' -f2) runs)"
  else
    echo "fuzz-smoke: $target FAILED (log: $log)" >&2
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
