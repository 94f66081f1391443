#!/usr/bin/env bash
# Writes Kestrove-<version>-linux-x64.tar.gz from the portable tree that
# scripts/build-portable.sh built:
#   scripts/package-portable.sh [OUTPUT_DIR]     (default: dist)
# One folder, Kestrove-<version>-linux-x64/, with the Kestrove.vst3 bundle, the Kestrove app,
# LICENSE, LICENSE-DejaVu, README.txt and, in third-party/, the notices of the libraries linked
# into both. The archive is written under a temporary name and moved into place only when
# complete, so a failure never leaves a half-written archive behind.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package-portable: $*" >&2; exit 1; }

portable_dir="${KESTROVE_PORTABLE_BUILD_DIR:-build-portable}"
output_dir="${1:-dist}"
tree="$portable_dir/tree"
root="$portable_dir/root"
artefacts="$tree/plugin/Kestrove_artefacts/Release"
bundle="$artefacts/VST3/Kestrove.vst3"
app="$artefacts/Standalone/Kestrove"
[ -f "$bundle/Contents/x86_64-linux/Kestrove.so" ] && [ -x "$app" ] \
  || fail "no portable bundle and app in $artefacts (run scripts/build-portable.sh first)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $tree/CMakeCache.txt"

name="Kestrove-$version-linux-x64"
mkdir -p "$output_dir"
staging="$(mktemp -d "$output_dir/.staging.XXXXXX")"
trap 'rm -rf "$staging" "$output_dir/$name.tar.gz.part"' EXIT
folder="$staging/$name"
mkdir -p "$folder/third-party"

cp -R "$bundle" "$folder/Kestrove.vst3"
cp "$app" "$folder/Kestrove"
cp LICENSE LICENSE-DejaVu "$folder/"

# The notices: the libraries built from source in the root, the codec libraries Debian ships
# as archives, and the C++ runtime (GCC's, whose runtime library exception asks for none, kept
# for completeness).
cp -R "$root/opt/kestrove/pic/licenses/." "$folder/third-party/"
for entry in flac:libflac8 libogg:libogg0 libvorbis:libvorbis0a libstdc++:libstdc++6; do
  library="${entry%%:*}"
  package="${entry#*:}"
  notice="$root/usr/share/doc/$package/copyright"
  [ -f "$notice" ] || fail "no copyright notice for $library in the root ($notice)"
  mkdir -p "$folder/third-party/$library"
  cp -L "$notice" "$folder/third-party/$library/debian-copyright"
done

cat > "$folder/README.txt" <<TEXT
Kestrove $version for Linux x64 (VST3 and standalone app), by Halvorine

Kestrove is an instrument that plays snare-roll build-ups. This archive runs on any x86-64
Linux with glibc 2.31 or newer (Debian 11, Ubuntu 20.04 and everything since): the codec,
image and font libraries and the C++ runtime are built in.

The plug-in: copy the folder Kestrove.vst3 into

    ~/.vst3                 (for you alone), or
    /usr/lib/vst3           (for every user; as root)

for example:  mkdir -p ~/.vst3 && cp -R Kestrove.vst3 ~/.vst3/

then rescan plug-ins in your host and insert Kestrove (vendor Halvorine, category
Instrument|Drum) on an instrument track.

The app: run ./Kestrove to play and export builds without a host. Its Options button opens
the audio and MIDI settings. It needs ALSA (libasound2) and an X11 desktop (or XWayland);
without an audio device it still opens, and Preview, the display and the exports work,
without sound.

Kestrove is free software under the GNU General Public License, version 3 or (at your option)
any later version; see LICENSE. It is built on JUCE and the Steinberg VST3 SDK, used under their
GPLv3 terms. Both files contain zlib, libpng, libjpeg-turbo (this software is based in part on
the work of the Independent JPEG Group), FreeType (portions of this software are copyright
The FreeType Project, www.freetype.org; all rights reserved), FLAC, Ogg, Vorbis and the GNU C++
runtime; their licences are in the folder third-party. The editor draws with the DejaVu Sans
typeface, embedded in the files; its licence is in LICENSE-DejaVu.
TEXT

# Files owned by no one in particular, in a fixed order, so the archive's listing does not
# depend on the machine that made it.
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$staging" -czf "$output_dir/$name.tar.gz.part" "$name" \
  || fail "writing the archive failed"
mv "$output_dir/$name.tar.gz.part" "$output_dir/$name.tar.gz"
echo "Wrote $output_dir/$name.tar.gz"
