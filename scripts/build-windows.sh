#!/usr/bin/env bash
# Installs what is missing, cross-builds the codec and image libraries (once) and configures
# (once) and builds the Windows x64 Release tree in build-windows/: the Kestrove.vst3 bundle,
# kestrove-render.exe and the test programs. Extra arguments are passed to cmake at configure
# time. Exits non-zero with a one-line reason when the cross build cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "build-windows: $*" >&2; exit 1; }

./scripts/install-deps.sh --windows || fail "the Windows build's Debian packages could not be installed"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is missing"

build_dir="${KESTROVE_WINDOWS_BUILD_DIR:-build-windows}"
jobs="${KESTROVE_JOBS:-$(nproc)}"
deps_dir="$build_dir/deps"
KESTROVE_JOBS="$jobs" ./scripts/windows-libs.sh "$deps_dir"

# JUCE's CMake package (with its juceaide) belongs to the build machine.
juce_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit)")"
[ -f "$juce_dir/JUCEConfig.cmake" ] || fail "JUCE 7.0.5's CMake package (juce-modules-source) is missing"

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DKESTROVE_WINDOWS_DEPS_DIR="$PWD/$deps_dir/install" -DJUCE_DIR="$juce_dir" \
    -DKESTROVE_BUILD_BENCH=OFF "$@" > "$build_dir/configure.log" 2>&1 \
    || { cat "$build_dir/configure.log" >&2; fail "configuring the Windows tree failed"; }
fi
cmake --build "$build_dir" --parallel "$jobs"
