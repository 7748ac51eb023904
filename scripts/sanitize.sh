#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# builds the tree with TIVRA_SANITIZE=1 into its own folder (default
# build-asan) and runs every ctest test there, with a private Xvfb for the
# desktop tests as the test command starts it. Exits non-zero when a test
# fails or any sanitizer report appears in the test output; prints the run
# time. The workbook writer is switched off under the address sanitizer by
# design, so its tests skip.
# TIVRA_SANITIZE=thread runs ThreadSanitizer instead (default folder
# build-tsan), over the whole suite or over programs built alone with
# TIVRA_BUILD_TARGETS (the test targets, test_<folder>_<name>), e.g.
#   TIVRA_SANITIZE=thread TIVRA_BUILD_TARGETS="test_autoreply_autoreply test_storage_searchhistory" \
#     scripts/sanitize.sh -R 'autoreply_autoreply$|storage_searchhistory'
# Qt is not built with ThreadSanitizer: tests/support/tsan/ThreadSanitizerQt.cpp tells
# it about Qt's hand-overs (futures, pool tasks, posted events, thread ends,
# semaphores, contended mutexes, connections' slot objects, Qt's frees of
# shared data); scripts/sanitize-tsan.supp names the reports of hand-overs
# inside Qt and the libraries under it by the top frame of Qt's own access.
# The reports of every program are sorted after the run: one with an access
# of our own code (executables and libtivra_*.so) fails it; the rest, wholly
# inside Qt and the libraries under it, are counted and written to a file of
# their own. The run starts with tests/tsan's check that the settings report
# races and misuses of our own code in each of its libraries and none of
# its correct hand-overs (their expected reports stay in
# build-tsan/tests/tsan/race-logs); a failing check fails the run, whatever
# ctest arguments were given.
#   scripts/sanitize.sh [ctest arguments...]
# TIVRA_SANITIZE_BUILD_DIR (default build-asan), TIVRA_JOBS (build),
# TIVRA_TEST_JOBS (ctest), TIVRA_XVFB_DISPLAY (use this display number instead
# of the first free one of :91-:120), TIVRA_SANITIZE_TIME_SCALE (default 4).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIND=address
if [ "${TIVRA_SANITIZE:-}" = "thread" ]; then KIND=thread; fi
if [ "$KIND" = thread ]; then
  BUILD_DIR="${TIVRA_SANITIZE_BUILD_DIR:-$ROOT/build-tsan}"
else
  BUILD_DIR="${TIVRA_SANITIZE_BUILD_DIR:-$ROOT/build-asan}"
fi
started=$(date +%s)

# Instrumented programs run three to four times slower than the normal build
# (and slower still on a busy machine): the time a test program and each of
# its test functions may take grows by this factor, so that a program cut
# off here points at a fault, not at the instrumentation. The tests' own
# waits for a condition (QTRY_*) are not stretched.
SCALE="${TIVRA_SANITIZE_TIME_SCALE:-4}"
if [ "$KIND" = thread ]; then
  # The settings' own check is built with whatever else was asked for.
  if [ -n "${TIVRA_BUILD_TARGETS:-}" ]; then export TIVRA_BUILD_TARGETS="$TIVRA_BUILD_TARGETS tivra-tsan-races"; fi
  TIVRA_SANITIZE=thread "$ROOT/scripts/build.sh" "$BUILD_DIR" -DTIVRA_TEST_TIMEOUT=$((300 * SCALE))
else
  TIVRA_SANITIZE=1 "$ROOT/scripts/build.sh" "$BUILD_DIR" -DTIVRA_TEST_TIMEOUT=$((300 * SCALE))
fi
export QTEST_FUNCTION_TIMEOUT=$((300000 * SCALE))
# The sanitizer prints the stack of a fault itself; QtTest's own crash
# handler would run gdb on top of it, which takes minutes per program.
export QTEST_DISABLE_STACK_DUMP=1
built=$(date +%s)

# Leaks and errors count in project code; scripts/sanitize-lsan.supp names
# only leaks inside Qt and system libraries, each with its reason.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize-lsan.supp:print_suppressions=0"
# Every race is reported (not only the first). Qt and the libraries under it are not built with ThreadSanitizer:
# the tool sees none of their plain loads and stores nor their atomics (the
# reference counts of Qt's shared strings, lists and objects among them),
# only the calls they make into the C library (the allocator, memcpy,
# pthread). Every access of our own code, and every such call of theirs, is
# checked. tests/support/tsan/ThreadSanitizerQt.cpp tells the tool Qt's hand-overs that
# our code meets; scripts/sanitize-tsan.supp names, by Qt's own frames and
# each with its reason, the reports of hand-overs wholly inside Qt and its
# libraries. No library's calls are ignored wholesale
# (ignore_noninstrumented_modules would ignore every intercepted call, our
# own code's among them: with this toolchain no module counts as
# instrumented). tests/tsan checks, before the suite, that these settings
# still report races of our own code.
# Every process writes its reports to a file of its own in one folder
# (log_path, named by program and process id): the test programs and every
# program they start (the devserver, the notification helper, the desk
# probe), whatever became of its output. A report does not fail its program
# (exitcode=0), since some reports lie wholly inside Qt: the run sorts every
# report itself afterwards (scripts/tsan-reports.py), and any report of ours
# fails the run, whatever ctest said. Ours is a report of any kind (a race, a
# lock-order inversion, a mutex's misuse, a signal-unsafe call, a leaked
# thread) with an access whose first frame past the tool's runtime lies in
# our code: an executable (the program, its helpers, the test programs) or
# one of the program's libraries (libtivra_*.so). One wholly inside Qt and
# the libraries under it (a hand-over there that the tool cannot see, with no
# frame of ours to name it by) is counted and written to a file of its own,
# not hidden. tests/tsan checks that this sorting counts races and misuses in
# each of our libraries as ours.
# Test programs start processes after threads exist (die_after_fork=0).
TSAN_LOGS="$BUILD_DIR/Testing/Temporary/tsan-logs"
export TSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize-tsan.supp:print_suppressions=0:halt_on_error=0:exitcode=0:second_deadlock_stack=1:die_after_fork=0:log_path=$TSAN_LOGS/report:log_exe_name=1"

XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
start_xvfb() {
  local n="$1"
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export TIVRA_XVFB_DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}
if command -v Xvfb >/dev/null 2>&1; then
  if [ -n "${TIVRA_XVFB_DISPLAY:-}" ]; then
    n="${TIVRA_XVFB_DISPLAY#:}"
    if [ ! -e "/tmp/.X11-unix/X$n" ]; then start_xvfb "$n"; fi
  else
    for n in $(seq 91 120); do
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        start_xvfb "$n"
        break
      fi
    done
  fi
fi
export DISPLAY="${TIVRA_XVFB_DISPLAY:-${DISPLAY:-}}"
unset QT_QPA_PLATFORM

status=0
cd "$BUILD_DIR"
if [ "$KIND" = thread ]; then
  rm -rf "$TSAN_LOGS"
  mkdir -p "$TSAN_LOGS"
  ctest --output-on-failure -L '^tsan_selftest$' || status=1
  ctest --output-on-failure --parallel "${TIVRA_TEST_JOBS:-$(nproc)}" -LE '^tsan_selftest$' "$@" || status=1
else
  ctest --output-on-failure --parallel "${TIVRA_TEST_JOBS:-$(nproc)}" "$@" || status=1
fi
finished=$(date +%s)

# A report of a child process or of a test that still exited 0 counts too.
log="$BUILD_DIR/Testing/Temporary/LastTest.log"
reports="ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:"
if [ "$KIND" = thread ]; then
  ours="$BUILD_DIR/Testing/Temporary/tsan-ours.txt"
  theirs="$BUILD_DIR/Testing/Temporary/tsan-inside-libraries.txt"
  # (the test output too: a program that set options of its own for a child)
  if ! python3 "$ROOT/scripts/tsan-reports.py" --ours "$ours" --theirs "$theirs" "$TSAN_LOGS" "$log"; then
    echo "sanitize: reports with an access of our own code, in $ours:"
    grep -E "^\(|^WARNING: ThreadSanitizer|^SUMMARY: " "$ours" | head -60 || true
    status=1
  fi
  echo "sanitize: the reports wholly inside Qt and the libraries under it are in $theirs"
fi
if [ -f "$log" ] && grep -qE "$reports" "$log"; then
  echo "sanitize: sanitizer reports in $log:"
  # (head closing the pipe early is no failure of the script)
  grep -nE "$reports|SUMMARY: " "$log" | head -40 || true
  status=1
fi
echo "sanitize: build $((built - started)) s, tests $((finished - built)) s"
exit $status
