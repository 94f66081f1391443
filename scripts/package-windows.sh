#!/usr/bin/env bash
# Writes dist/Kestrove-<version>-windows-x64.zip from the Windows tree that
# scripts/build-windows.sh built: the Kestrove.vst3 bundle, the standalone app Kestrove.exe,
# LICENSE, README.txt and the notices of the libraries linked into both. The zip is written under a temporary name and moved
# into place only when complete, so a failure never leaves a half-written zip behind.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package-windows: $*" >&2; exit 1; }

build_dir="${KESTROVE_WINDOWS_BUILD_DIR:-build-windows}"
bundle="$build_dir/plugin/Kestrove_artefacts/Release/VST3/Kestrove.vst3"
module="$bundle/Contents/x86_64-win/Kestrove.vst3"
app="$build_dir/plugin/Kestrove_artefacts/Release/Standalone/Kestrove.exe"
[ -f "$module" ] || fail "no Windows bundle at $bundle (run scripts/build-windows.sh first)"
[ -f "$app" ] || fail "no Windows app at $app (run scripts/build-windows.sh first)"
command -v zip >/dev/null || fail "zip is missing (scripts/install-deps.sh --windows installs it)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build_dir/CMakeCache.txt"

zip_name="Kestrove-$version-windows-x64.zip"
mkdir -p dist
staging="$(mktemp -d "dist/.staging.XXXXXX")"
trap 'rm -rf "$staging" "dist/$zip_name.part"' EXIT

cp -R "$bundle" "$staging/Kestrove.vst3"
cp "$app" "$staging/Kestrove.exe"
cp LICENSE "$staging/LICENSE"
cp LICENSE-DejaVu "$staging/LICENSE-DejaVu"
mkdir -p "$staging/third-party"
cp -R "$build_dir/deps/install/licenses/." "$staging/third-party/"
sed 's/$/\r/' > "$staging/README.txt" <<TEXT
Kestrove $version for Windows x64 (VST3 and standalone app), by Halvorine

Kestrove is an instrument that plays snare-roll build-ups.

The plug-in: copy the folder Kestrove.vst3 into

    C:\\Program Files\\Common Files\\VST3

(the standard VST3 folder; administrator rights are needed to write there), then rescan
plug-ins in your host and insert Kestrove (vendor Halvorine, category Instrument|Drum) on an
instrument track.

The app: run Kestrove.exe to play and export builds without a host. Its Options button opens
the audio and MIDI settings; without an audio device it still opens, and Preview, the display
and the exports work, without sound.

Kestrove is free software under the GNU General Public License, version 3 or (at your option)
any later version; see LICENSE. It is built on JUCE and the Steinberg VST3 SDK, used under their
GPLv3 terms. The module and the app contain the Ogg, Vorbis, FLAC, libpng, libjpeg-turbo and
zlib libraries; their licences are in the folder third-party. The editor draws with the DejaVu
Sans typeface, embedded in both; its licence is in LICENSE-DejaVu.
TEXT
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$staging/third-party/zlib-copyright" 2>/dev/null \
  || fail "zlib's copyright notice (libz-mingw-w64-dev) is missing"

(cd "$staging" && zip -q -r -X "../$zip_name.part" Kestrove.vst3 Kestrove.exe LICENSE LICENSE-DejaVu README.txt third-party) \
  || fail "writing the zip failed"
mv "dist/$zip_name.part" "dist/$zip_name"
echo "Wrote dist/$zip_name"
