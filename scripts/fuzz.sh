#!/usr/bin/env bash
# A longer search with every fuzz target: SECONDS per target (default 600),
# TIVRA_FUZZ_PARALLEL targets at a time (default 1). Inputs that find new
# paths stay in BUILD_DIR/work/<target>; a failing input goes to
# fuzz-artifacts/ (ignored by git; TIVRA_FUZZ_ARTIFACTS). Prints the
# executions per target; exits non-zero when any target reported a crash,
# leak or sanitizer error.
#   scripts/fuzz.sh [SECONDS] [target...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(realpath -m "${TIVRA_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}")"
TIME="${1:-600}"
shift || true
PARALLEL="${TIVRA_FUZZ_PARALLEL:-1}"

"$ROOT/scripts/fuzz-smoke.sh" --build-only
source "$ROOT/scripts/fuzz-env.sh"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$ROOT"/fuzz/fuzz_*.cpp; do
    n="$(basename "$src" .cpp)"
    targets+=("${n#fuzz_}")
  done
fi
mkdir -p "$BUILD_DIR/logs"

run_one() {
  local target="$1"
  local work="$BUILD_DIR/work/$target"
  mkdir -p "$work"
  (cd "$TIVRA_FUZZ_ARTIFACTS" && "$BUILD_DIR/fuzz_$target" -max_total_time="$TIME" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$TIVRA_FUZZ_ARTIFACTS/$target-" "$work" "$ROOT/fuzz/corpus/$target") \
    >"$BUILD_DIR/logs/$target.log" 2>&1
}

status=0
running=0
declare -A pids
for target in "${targets[@]}"; do
  run_one "$target" &
  pids[$target]=$!
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for target in "${targets[@]}"; do
  rc=0
  wait "${pids[$target]}" 2>/dev/null || rc=$?
  log="$BUILD_DIR/logs/$target.log"
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$log"; then
    rc=1
  fi
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target FAILED after ${execs:-?} executions (log: $log)"
    status=1
  else
    echo "fuzz: $target ok, ${execs:-?} executions in ${TIME}s"
  fi
done
exit $status
