#!/usr/bin/env bash
# Builds Kestrove and runs every test with CTest; exits non-zero on any failure.
#   ./test.sh                 the normal suite (Release, build/)
#   ./test.sh --robustness    the sanitizer builds and the bounded fuzz runs (scripts/robustness.sh)
#   ./test.sh --sanitizers    only the AddressSanitizer/UBSan suite and the ThreadSanitizer scenarios
#   ./test.sh --fuzz          only the bounded fuzz runs (KESTROVE_FUZZ_SECONDS a target, default 60)
#   ./test.sh --windows       the Windows x64 cross build and its tests under Wine (scripts/test-windows.sh)
#   ./test.sh --portable      the portable Linux archive, built in a Debian 11 root, and its checks
#                             (scripts/test-portable.sh)
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  --robustness) exec ./scripts/robustness.sh --all ;;
  --sanitizers) exec ./scripts/robustness.sh --sanitizers ;;
  --fuzz) exec ./scripts/robustness.sh --fuzz ;;
  --windows) exec ./scripts/test-windows.sh ;;
  --portable) exec ./scripts/test-portable.sh ;;
  "") ;;
  *) echo "usage: $0 [--robustness|--sanitizers|--fuzz|--windows|--portable]" >&2; exit 2 ;;
esac

./scripts/build.sh

build_dir="${KESTROVE_BUILD_DIR:-build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "${KESTROVE_JOBS:-$(nproc)}"
