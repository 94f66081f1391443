#!/usr/bin/env bash
# Builds the portable Linux archive (scripts/build-portable.sh, scripts/package-portable.sh)
# and checks it, as ./test.sh --portable:
#   - the archive's contents, and every ELF file in it needing only the base system at glibc
#     2.31 at most (kestrove-portable-tests, label "portable");
#   - in the Debian 11 root: a VST3 loader built there plays the archive's bundle, as this
#     system's everyday build plays (within 1e-4), and the archive's app shows its window;
#   - on this system: the archive's bundle passes the everyday bundle's hosting tests
#     (identity, factory, state, audio, the golden states' meaning and sound), and the
#     archive's app the standalone app's tests (its window without an audio device, and the
#     build exported through its editor).
# The everyday tree (build/) provides the test programs; scripts/build.sh builds it if needed.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
portable_dir="${KESTROVE_PORTABLE_BUILD_DIR:-build-portable}"
linux_build_dir="${KESTROVE_BUILD_DIR:-build}"
jobs="${KESTROVE_JOBS:-$(nproc)}"

./scripts/build-portable.sh
echo "Portable tree built in $(( $(date +%s) - start )) s"

# The archive as a user gets it, unpacked afresh.
rm -rf "$portable_dir/archive" "$portable_dir/unpacked"
./scripts/package-portable.sh "$portable_dir/archive"
archive="$(ls "$PWD/$portable_dir"/archive/Kestrove-*-linux-x64.tar.gz)"
mkdir -p "$portable_dir/unpacked"
tar -xzf "$archive" -C "$portable_dir/unpacked"
folder="$(ls -d "$PWD/$portable_dir"/unpacked/Kestrove-*-linux-x64)"

./scripts/build.sh > /dev/null
tests_start=$(date +%s)

echo "=== The archive, and the archive in the Debian 11 root ($linux_build_dir, label portable)"
KESTROVE_PORTABLE_ARCHIVE="$archive" KESTROVE_PORTABLE_DIR="$folder" KESTROVE_PORTABLE_ROOT="$PWD/$portable_dir/root" \
KESTROVE_PORTABLE_LOADER="$PWD/$portable_dir/tree/tests/portable/kestrove-portable-loader" \
  ctest --test-dir "$linux_build_dir" --output-on-failure --parallel "$jobs" --no-tests=error -L portable

echo "=== The archive's bundle through the everyday bundle's hosting tests"
KESTROVE_TEST_BUNDLE="$folder/Kestrove.vst3" \
  ctest --test-dir "$linux_build_dir" --output-on-failure --parallel "$jobs" --no-tests=error \
    -R '^(HostedIdentity|Vst3Factory|HostedState|FixedSeeds/StateRoundTrip|HostedAudio|HostedGolden)[./]'

echo "=== The archive's app through the standalone app's tests"
KESTROVE_TEST_APP="$folder/Kestrove" \
  ctest --test-dir "$linux_build_dir" --output-on-failure --parallel "$jobs" --no-tests=error -R '^StandaloneApp[./]'

echo "Portable checks ran in $(( $(date +%s) - tests_start )) s; whole portable run: $(( $(date +%s) - start )) s"
