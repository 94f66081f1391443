#!/usr/bin/env bash
# The robustness checks, each in a build tree of its own:
#   --sanitizers  the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
#                 (build-asan, GCC, debug with JUCE's assertions on), then the real-time and
#                 concurrency scenarios, eight bundle instances at once among them, under
#                 ThreadSanitizer (build-tsan)
#   --fuzz        the libFuzzer targets (build-fuzz, clang), each for KESTROVE_FUZZ_SECONDS
#                 seconds (60 by default), starting from seeds written by the test run
# With no option, or --all, it runs both. Exits non-zero on any failure or sanitizer report.
# Suppressions (third-party code only, each with its reason) are in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."

run_sanitizers=0
run_fuzz=0
case "${1:-}" in
  ""|--all) run_sanitizers=1; run_fuzz=1 ;;
  --sanitizers) run_sanitizers=1 ;;
  --fuzz) run_fuzz=1 ;;
  *) echo "usage: $0 [--sanitizers|--fuzz|--all]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh

jobs="${KESTROVE_JOBS:-$(nproc)}"
suppressions="$PWD/tests/sanitizers"
fuzz_seconds="${KESTROVE_FUZZ_SECONDS:-60}"

# Debug keeps JUCE's assertions (the hostile-host tests fail on any) and -O1 keeps the
# sanitized tests quick.
sanitizer_build=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
                 -DKESTROVE_BUILD_BENCH=OFF)

configure() {
  local dir="$1"; shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" > "$dir/robustness-configure.log" 2>&1 || { cat "$dir/robustness-configure.log"; return 1; }
}

seconds_since() { echo $(( $(date +%s) - $1 )); }

if [ "$run_sanitizers" -eq 1 ]; then
  echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: the whole test suite (build-asan)"
  start=$(date +%s)
  configure build-asan "${sanitizer_build[@]}" -DKESTROVE_SANITIZE=address,undefined
  cmake --build build-asan --parallel "$jobs" --target kestrove-tests kestrove-host-tests kestrove-rt-tests kestrove-x11-tests
  echo "build-asan built in $(seconds_since "$start") s"
  start=$(date +%s)
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1:check_initialization_order=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp" \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
  echo "build-asan tests ran in $(seconds_since "$start") s"

  echo "=== ThreadSanitizer: the audio thread against loads, clears, programs and restores, and eight"
  echo "    instances of the bundle playing at once (build-tsan)"
  start=$(date +%s)
  # The hosting tests are built for their one concurrency scenario, with the bundle they load.
  configure build-tsan "${sanitizer_build[@]}" -DKESTROVE_SANITIZE=thread \
    "-DKESTROVE_TEST_EXECUTABLES=kestrove-rt-tests;kestrove-host-tests" "-DKESTROVE_HOST_TEST_FILES=/ManyInstancesTests[.]cpp$"
  cmake --build build-tsan --parallel "$jobs" --target kestrove-rt-tests kestrove-host-tests
  echo "build-tsan built in $(seconds_since "$start") s"
  start=$(date +%s)
  tsan_options="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
  TSAN_OPTIONS="$tsan_options" ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -LE hosting
  TSAN_OPTIONS="$tsan_options" ctest --test-dir build-tsan --output-on-failure --no-tests=error -L hosting -R '^ManyInstances[.]'
  echo "build-tsan tests ran in $(seconds_since "$start") s"
fi

if [ "$run_fuzz" -eq 1 ]; then
  echo "=== libFuzzer: setStateInformation, preset files and loadSample, ${fuzz_seconds} s a target (build-fuzz)"
  start=$(date +%s)
  configure build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVE_FUZZ=ON -DKESTROVE_BUILD_BENCH=OFF -DKESTROVE_FUZZ_SECONDS="$fuzz_seconds"
  cmake --build build-fuzz --parallel "$jobs" --target kestrove-fuzz
  echo "build-fuzz built in $(seconds_since "$start") s"
  start=$(date +%s)
  ctest --test-dir build-fuzz --output-on-failure --parallel "$jobs"
  echo "build-fuzz runs took $(seconds_since "$start") s"
fi
