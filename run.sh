#!/usr/bin/env bash
# Builds Kestrove, installs Kestrove.vst3 into ~/.vst3 and renders the demo build into out/.
#   ./run.sh            the Linux plug-in, installed, with a demo render and an editor screenshot;
#                       then the portable Linux archive, dist/Kestrove-<version>-linux-x64.tar.gz
#                       (the bundle and the app, built in a Debian 11 root in build-portable/)
#   ./run.sh --windows  cross-builds the Windows x64 plug-in and app and writes
#                       dist/Kestrove-<version>-windows-x64.zip (nothing is installed or run)
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  --windows)
    # A zip from an earlier run must not pass for this one's if the build fails.
    rm -f dist/Kestrove-*-windows-x64.zip
    ./scripts/build-windows.sh
    exec ./scripts/package-windows.sh ;;
  "") ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

# An archive from an earlier run must not pass for this one's if the build fails.
rm -f dist/Kestrove-*-linux-x64.tar.gz
./scripts/build.sh

bundle="build/plugin/Kestrove_artefacts/Release/VST3/Kestrove.vst3"
install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/Kestrove.vst3"
cp -R "$bundle" "$install_dir/"
echo "Installed $install_dir/Kestrove.vst3"

mkdir -p out
# The default program's 8-bar build at 140 BPM, rendered through the installed bundle.
./build/tools/render/kestrove-render "$install_dir/Kestrove.vst3" --program 0 --bpm 140 --out out/kestrove-demo.wav

# A screenshot of the editor as a DAW opens it (under a private Xvfb when there is no display).
./build/tools/render/kestrove-render "$install_dir/Kestrove.vst3" --program 0 --editor-png out/kestrove-editor.png

# The portable archive for other Linux systems.
./scripts/build-portable.sh
./scripts/package-portable.sh
