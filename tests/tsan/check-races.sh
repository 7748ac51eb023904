#!/usr/bin/env bash
# Runs each race of the races program (races.cpp) in a process of its own,
# under the sanitizer options of the environment (scripts/sanitize.sh's), and
# passes when every race was reported with both of its accesses named. The
# reports are expected: they go to files in LOG_DIR, never to this script's
# output, so that the run's own search for reports does not count them.
#   check-races.sh RACES_PROGRAM LOG_DIR
set -uo pipefail
program="$1"
logs="$2"
sorter="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/tsan-reports.py"
mkdir -p "$logs"
rm -f "$logs"/*.log

# race, then the function of each of its two accesses
expected=(
  "heap-delete readHeapObject deleteHeapObject"
  "memcpy writeBuffer copyBuffer"
  "condition-destroy notifyCondition destroyCondition"
  "call-once-write writeInsideCallOnce writeOutsideCallOnce"
  "string-append appendToString readString"
  "pool-task-delete readHeapObject deleteHeapObject"
  "created-thread writeOnCreatedThread writeOnMainThread"
  "post-then-gui-read writeBeforePost readBeforeDelivery"
)

listed="$("$program" --list)" || { echo "check-races: $program --list failed"; exit 1; }
if [ "$(echo "$listed" | wc -l)" -ne "${#expected[@]}" ]; then
  echo "check-races: the program has races this script does not check:"
  echo "$listed"
  exit 1
fi

failed=0
for entry in "${expected[@]}"; do
  read -r race first second <<<"$entry"
  log="$logs/$race.log"
  # A race the settings see is reported in most runs, not in every one (the
  # tool's history of a thread's accesses is not kept whole): up to three
  # runs, where a setting that hides it hides it in all.
  seen=0
  for attempt in 1 2 3; do
    # (a thread sanitizer report makes the program exit non-zero: expected)
    QT_QPA_PLATFORM=offscreen "$program" "$race" >"$log" 2>&1
    # One report (from its warning line to its summary) must name both.
    if awk -v a="$first" -v b="$second" '
        /WARNING: ThreadSanitizer/ { inside = 1; text = "" }
        inside { text = text "\n" $0 }
        inside && /^SUMMARY: ThreadSanitizer/ {
          if (index(text, a) && index(text, b)) found = 1
          inside = 0
        }
        END { exit found ? 0 : 1 }' "$log"; then
      seen=$attempt
      break
    fi
  done
  if [ "$seen" -ne 0 ]; then
    # The run's sorting of reports (scripts/tsan-reports.py) must count it
    # as a report of our own code, or the suite would pass over such a race.
    if python3 "$sorter" "$log" >/dev/null; then
      echo "race $race: reported, but not counted as our own code's by $sorter"
      failed=1
    else
      echo "race $race: reported (run $seen)"
    fi
  else
    echo "race $race: NOT reported with $first and $second in 3 runs (the last one's output in $log)"
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "check-races: the sanitizer settings hide a race of our own code"
fi
exit $failed
