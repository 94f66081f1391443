#!/usr/bin/env bash
# Builds Kestrove, installs Kestrove.vst3 into ~/.vst3 and renders the demo build into out/.
set -euo pipefail
cd "$(dirname "$0")"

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
