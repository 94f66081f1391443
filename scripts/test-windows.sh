#!/usr/bin/env bash
# Cross-builds the Windows x64 tree (scripts/build-windows.sh) and runs its tests under Wine
# with CTest, on a private Xvfb display. Exits non-zero on any failure, with a one-line reason
# when the cross build or Wine cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

start=$(date +%s)
build_dir="${KESTROVE_WINDOWS_BUILD_DIR:-build-windows}"
jobs="${KESTROVE_JOBS:-$(nproc)}"

./scripts/build-windows.sh
echo "Windows tree built in $(( $(date +%s) - start )) s"

wine_start "$build_dir"
trap wine_stop EXIT

tests_start=$(date +%s)
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
echo "Windows tests ran under Wine in $(( $(date +%s) - tests_start )) s (whole Windows run $(( $(date +%s) - start )) s)"
