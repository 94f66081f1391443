#!/usr/bin/env bash
# Runs the Windows tree's tests under Wine with CTest: scripts/test-windows.sh starts it on a
# private Xvfb display, so that the prefix boots, Wine's desktop starts and every test program
# runs on that one display (a desktop started without a display leaves Wine with no monitor,
# and JUCE's windows then fault). Usage: scripts/windows-ctest.sh BUILD_DIR JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

build_dir="$1"
jobs="$2"
[ -n "${DISPLAY:-}" ] || { echo "windows-ctest: no X display (run through xvfb-run)" >&2; exit 1; }

wine_start "$build_dir"
trap wine_stop EXIT
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
