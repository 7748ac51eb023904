# Sourced by the fuzz scripts: sanitizer settings of every fuzz run.
# Leaks count (in project code); the suppressions name leaks of the system's
# libraries that the project cannot free.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"
# A failing input (crash-, leak-, timeout-, oom-…) goes to one folder that git
# ignores, whatever the fuzzer's working folder; the fuzzers run inside it.
export TIVRA_FUZZ_ARTIFACTS="$(realpath -m "${TIVRA_FUZZ_ARTIFACTS:-$ROOT/fuzz-artifacts}")"
mkdir -p "$TIVRA_FUZZ_ARTIFACTS"
