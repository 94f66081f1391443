#!/usr/bin/env bash
# Builds Kestrove and runs every test with CTest; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/build.sh

build_dir="${KESTROVE_BUILD_DIR:-build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
