#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Skips apt entirely when everything is already there, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  juce-modules-source
  fonts-dejavu-core  # DejaVu Sans, embedded in the plug-in as the editor's typeface
  libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxcomposite-dev libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev libxtst-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb twm x11-apps netpbm
  sox flac lame vorbis-tools
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update
$sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
