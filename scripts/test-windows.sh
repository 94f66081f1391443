#!/usr/bin/env bash
# Cross-builds the Windows x64 tree (scripts/build-windows.sh) and runs its tests under Wine
# with CTest, on a private Xvfb display. Exits non-zero on any failure, with a one-line reason
# when the cross build or Wine cannot be had.
#
# The Linux and the Windows builds are checked against each other (same renders, same saved
# states): the Linux tree (scripts/build.sh, a no-op when ./test.sh has just built it) writes
# its results first, the Windows tests compare with them and write their own, and the Linux
# tests then read those back.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
build_dir="${KESTROVE_WINDOWS_BUILD_DIR:-build-windows}"
linux_build_dir="${KESTROVE_BUILD_DIR:-build}"
jobs="${KESTROVE_JOBS:-$(nproc)}"
cross_platform="CrossPlatform"

./scripts/build-windows.sh -DKESTROVE_LINUX_BUILD_DIR="$PWD/$linux_build_dir"
echo "Windows tree built in $(( $(date +%s) - start )) s"

./scripts/build.sh > /dev/null
rm -rf "$linux_build_dir/cross-platform"
echo "=== The Linux results the Windows tests compare with ($linux_build_dir)"
ctest --test-dir "$linux_build_dir" --output-on-failure --parallel "$jobs" -R "$cross_platform"

echo "=== The Windows tests under Wine ($build_dir)"
tests_start=$(date +%s)
command -v xvfb-run >/dev/null || { echo "test-windows: xvfb-run (xvfb) is missing" >&2; exit 1; }
xvfb-run -a -s "-screen 0 3200x1600x24 -nolisten tcp" ./scripts/windows-ctest.sh "$build_dir" "$jobs"
echo "Windows tests ran under Wine in $(( $(date +%s) - tests_start )) s"

echo "=== The Windows results read back by the Linux build ($linux_build_dir)"
ctest --test-dir "$linux_build_dir" --output-on-failure --parallel "$jobs" -R "$cross_platform"
echo "Whole Windows run: $(( $(date +%s) - start )) s"
