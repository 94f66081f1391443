#!/usr/bin/env bash
# Builds the portable Linux x64 bundle and app in build-portable/: in a Debian 11 root made once
# and kept in build-portable/root (scripts/portable-root.sh), configured once in
# build-portable/tree with the codec, image and font libraries and the C++ runtime linked
# statically (KESTROVE_STATIC_LIBRARIES), with the small VST3 loader its checks use. The
# everyday build/ is not touched. Extra arguments are passed to cmake at configure time. Exits
# non-zero with a one-line reason when the build cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "build-portable: $*" >&2; exit 1; }

./scripts/install-deps.sh --portable || fail "the portable build's Debian packages could not be installed"

portable_dir="${KESTROVE_PORTABLE_BUILD_DIR:-build-portable}"
jobs="${KESTROVE_JOBS:-$(nproc)}"
mkdir -p "$portable_dir"
portable_dir="$(cd "$portable_dir" && pwd)"
root_dir="$portable_dir/root"
tree="$portable_dir/tree"

./scripts/portable-root.sh "$root_dir"

in_root() { ./scripts/portable-chroot.sh "$root_dir" "$@"; }

if [ ! -f "$tree/build.ninja" ]; then
  in_root cmake -S "$PWD" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DKESTROVE_STATIC_LIBRARIES=ON -DCMAKE_PREFIX_PATH=/opt/kestrove/pic \
    -DKESTROVE_BUILD_TESTS=OFF -DKESTROVE_BUILD_BENCH=OFF \
    -DKESTROVE_JUCEAIDE=/opt/kestrove/juceaide/run \
    -DKESTROVE_TYPEFACE_REGULAR=/opt/kestrove/fonts/DejaVuSans.ttf \
    -DKESTROVE_TYPEFACE_BOLD=/opt/kestrove/fonts/DejaVuSans-Bold.ttf "$@" > "$portable_dir/configure.log" 2>&1 \
    || { cat "$portable_dir/configure.log" >&2; fail "configuring the portable tree failed"; }
fi
in_root cmake --build "$tree" --parallel "$jobs" --target Kestrove_VST3 Kestrove_Standalone kestrove-portable-loader
