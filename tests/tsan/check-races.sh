#!/usr/bin/env bash
# Runs each case of the races program (races.cpp) in a process of its own,
# under the sanitizer options of the environment (scripts/sanitize.sh's), and
# passes when every race and misuse was reported with both of its accesses
# named, in the module of ours it lies in, and that report on its own is
# counted as our code's by the run's sorter (scripts/tsan-reports.py); and
# when each correct hand-over gave no report at all. The reports are
# expected: they go to files in LOG_DIR, never to this script's output, so
# that the run's own search for reports does not count them.
#   check-races.sh RACES_PROGRAM LOG_DIR
set -uo pipefail
program="$1"
logs="$2"
sorter="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/tsan-reports.py"
mkdir -p "$logs"
rm -f "$logs"/*

# case, the function of each of its two accesses (the same twice for a
# report of one call), and the module the report must name when it is not
# the races program itself
expected=(
  "heap-delete readHeapObject deleteHeapObject"
  "memcpy writeBuffer copyBuffer"
  "condition-destroy notifyCondition destroyCondition"
  "call-once-write writeInsideCallOnce writeOutsideCallOnce"
  "string-append appendToString readString"
  "string-append-twice appendOnWorker appendOnMain"
  "pool-task-delete readHeapObject deleteHeapObject"
  "created-thread writeOnCreatedThread writeOnMainThread"
  "post-then-gui-read writeBeforePost readBeforeDelivery"
  "library-cache-write Script::hasImages Script::hasImages libtivra_lib.so"
  "platform-member-write Timer::setInterval Timer::interval libtivra_platform.so"
  "lock-order-inversion lockFirstThenSecond lockSecondThenFirst libtivra_tsan_selftest.so"
  "unlock-unlocked unlockUnlockedMutex unlockUnlockedMutex libtivra_tsan_selftest.so"
  "signal-unsafe-call allocateInHandler allocateInHandler libtivra_tsan_selftest.so"
  "queued-argument-destructor writeInTicketDestructor writeAfterEmit"
)
# correct hand-overs: no report
clean=(
  clean-filter-reads-queued-call
  clean-sender-ends-after-slot
  clean-own-type-sender-ends-after-slot
)

listed="$("$program" --list)" || { echo "check-races: $program --list failed"; exit 1; }
if [ "$(echo "$listed" | wc -l)" -ne $((${#expected[@]} + ${#clean[@]})) ]; then
  echo "check-races: the program has cases this script does not check:"
  echo "$listed"
  exit 1
fi

# Runs a case; its reports (the tool writes them to files of its own,
# log_path, here whatever the environment's options say) end up in $1.log,
# the program's other output in $1.out.
run() {
  local name="$1" prefix="$logs/$1.run"
  rm -f "$prefix".*
  # (a thread sanitizer report may make the program exit non-zero: expected)
  QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="${TSAN_OPTIONS:-}:log_path=$prefix:log_exe_name=0" \
    "$program" "$name" >"$logs/$name.out" 2>&1
  cat "$prefix".* >"$logs/$name.log" 2>/dev/null || : >"$logs/$name.log"
  rm -f "$prefix".*
}

failed=0
for entry in "${expected[@]}"; do
  read -r race first second module <<<"$entry"
  module="${module:-$(basename "$program")}"
  log="$logs/$race.log"
  # A race the settings see is reported in most runs, not in every one (the
  # tool's history of a thread's accesses is not kept whole): up to three
  # runs, where a setting that hides it hides it in all.
  seen=0
  for attempt in 1 2 3; do
    run "$race"
    # One report (from its warning line to its summary) must name both
    # functions and the module; it is kept alone for the sorter.
    if awk -v a="$first" -v b="$second" -v m="($module+" -v out="$logs/$race.report" '
        /WARNING: ThreadSanitizer/ { inside = 1; text = "" }
        inside { text = text $0 "\n" }
        inside && /^SUMMARY: ThreadSanitizer/ {
          if (!found && index(text, a) && index(text, b) && index(text, m)) {
            found = 1
            printf "%s", text > out
          }
          inside = 0
        }
        END { exit found ? 0 : 1 }' "$log"; then
      seen=$attempt
      break
    fi
  done
  if [ "$seen" -ne 0 ]; then
    # The run's sorting of reports must count it as a report of our own
    # code, or the suite would pass over such a race.
    if python3 "$sorter" "$logs/$race.report" >/dev/null; then
      echo "case $race: reported, but not counted as our own code's by $sorter"
      failed=1
    else
      echo "case $race: reported in $module (run $seen)"
    fi
  else
    echo "case $race: NOT reported with $first and $second in $module in 3 runs (the last one's reports in $log)"
    failed=1
  fi
done

for name in "${clean[@]}"; do
  reported=0
  for attempt in 1 2 3; do
    run "$name"
    if grep -q "ThreadSanitizer" "$logs/$name.log" "$logs/$name.out"; then
      reported=$attempt
      break
    fi
  done
  if [ "$reported" -ne 0 ]; then
    echo "case $name: a correct hand-over was reported (run $reported; in $logs/$name.log)"
    failed=1
  else
    echo "case $name: no report (3 runs)"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "check-races: the sanitizer settings hide a race of our own code, or report a correct hand-over"
fi
exit $failed
