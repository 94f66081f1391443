#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
#   scripts/install-deps.sh            the Linux build, its tests and tools
#   scripts/install-deps.sh --windows  the Windows cross build and Wine, on top of the Linux set
#   scripts/install-deps.sh --portable the portable Linux build's root maker, on top of the Linux set
# The Linux suites never depend on the Windows or portable sets, which only their commands install.
# Skips apt entirely when everything is already there, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  juce-modules-source
  fonts-dejavu-core  # DejaVu Sans, embedded in the plug-in as the editor's typeface
  libasound2-dev libx11-dev libxcb1-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxcomposite-dev libfreetype-dev libfontconfig1-dev libgl-dev libglu1-mesa-dev libxtst-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb twm x11-apps netpbm
  sox flac lame vorbis-tools
  clang libclang-rt-14-dev llvm
)

# The MinGW-w64 cross compiler (posix threads, for std::thread), its zlib, the GoogleTest
# sources to build in the cross tree, dpkg-source to unpack Debian's codec source packages,
# and Wine to run the Windows programs. Never with recommends: wine's pull in fonts that
# would change the default font of the Linux editor tests.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev googletest dpkg-dev xz-utils zip unzip
  wine wine64
)

# debootstrap makes the Debian 11 root that the portable Linux build compiles in
# (scripts/portable-root.sh installs everything inside it).
portable_packages=(debootstrap)

case "${1:-}" in
  "") ;;
  --windows) packages+=("${windows_packages[@]}") ;;
  --portable) packages+=("${portable_packages[@]}") ;;
  *) echo "usage: $0 [--windows|--portable]" >&2; exit 2 ;;
esac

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
