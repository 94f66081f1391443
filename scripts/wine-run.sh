#!/usr/bin/env bash
# CTest's way into Wine for the Windows tree's programs (the tests and their discovery):
#   scripts/wine-run.sh PROGRAM.exe ARGUMENTS...
# On a loaded machine Wine very rarely fails to start a program at all: it exits non-zero at
# once and nothing is printed, not even the test program's first line (seen once in about
# 3,000 starts on two cores). Only that is tried again, once, and said; a program that printed
# anything keeps its exit code and is never run again. Standard output passes through as it
# comes and standard error after it, each to its own stream: test discovery reads standard
# output alone.
set -uo pipefail

printed="$(mktemp)"
errors="$(mktemp)"
trap 'rm -f "$printed" "$errors"' EXIT

for attempt in 1 2; do
  wine "$@" 2> "$errors" | tee "$printed"
  status="${PIPESTATUS[0]}"
  cat "$errors" >&2
  if [ "$status" -eq 0 ] || [ -s "$printed" ] || [ -s "$errors" ] || [ "$attempt" -eq 2 ]; then
    exit "$status"
  fi
  echo "wine-run: Wine started nothing (exit code $status, no output); starting it once more" >&2
done
