#!/usr/bin/env bash
# Cross-builds the static Windows x64 codec and image libraries that Debian's JUCE uses from the
# system (Ogg, Vorbis, FLAC, PNG, JPEG) from Debian's own source packages, once, into
#   DEPS_DIR/install   (headers, static libraries and their CMake packages)
# and reuses them on later runs. Usage: scripts/windows-libs.sh DEPS_DIR
#
# Sources come only from Debian's archive through apt: a private apt configuration under
# DEPS_DIR adds deb-src entries for the machine's own Debian suites (same addresses), so the
# system's apt set-up is left alone, and apt checks each .dsc against the signed Sources index.
# Each library is pinned to its upstream version; the newest Debian revision of that version
# whose files the archive still serves is taken (a revision just published on the security
# suite may not be downloadable yet).
set -euo pipefail
cd "$(dirname "$0")/.."

deps_dir="${1:?usage: $0 DEPS_DIR}"
mkdir -p "$deps_dir"
deps_dir="$(cd "$deps_dir" && pwd)"
toolchain="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake"
install_dir="$deps_dir/install"
jobs="${KESTROVE_JOBS:-$(nproc)}"

fail() { echo "windows-libs: $*" >&2; exit 1; }

# Source package, upstream version. The same versions Debian 12 builds its Linux packages from.
pinned=(
  "libogg 1.3.5"
  "libvorbis 1.3.7"
  "flac 1.4.2+ds"
  "libpng1.6 1.6.39"
  "libjpeg-turbo 2.1.5"
)

all_built=1
for entry in "${pinned[@]}"; do
  set -- $entry
  [ -f "$deps_dir/stamps/$1-$2" ] || all_built=0
done
[ "$all_built" -eq 1 ] && exit 0

command -v x86_64-w64-mingw32-gcc-posix >/dev/null || fail "the MinGW-w64 cross compiler (x86_64-w64-mingw32-gcc-posix) is missing"
command -v dpkg-source >/dev/null || fail "dpkg-source (dpkg-dev) is missing"

apt_dir="$deps_dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$deps_dir/src" "$deps_dir/build" "$deps_dir/stamps"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")

apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' | sort -u |
  awk -F'|' '$1 == "Debian" { print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " $3 " " $4 }' \
  > "$apt_dir/sources.list"
[ -s "$apt_dir/sources.list" ] || fail "no Debian suite is configured in apt, so no source package can be had"
apt-get "${apt_options[@]}" update > "$apt_dir/update.log" 2>&1 || fail "apt-get update of the source indexes failed (see $apt_dir/update.log)"

# Downloads and unpacks NAME at upstream version UPSTREAM into src/; prints the source folder.
fetch_source() {
  local name="$1" upstream="$2" revision folder
  for revision in $(apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -r -V); do
    case "${revision#*:}" in "$upstream"-*) ;; *) continue ;; esac
    folder="$deps_dir/src/$name-$upstream"
    rm -rf "$folder" "$deps_dir/src/download"
    mkdir -p "$deps_dir/src/download"
    if (cd "$deps_dir/src/download" && apt-get "${apt_options[@]}" source --download-only "$name=$revision" > fetch.log 2>&1); then
      dpkg-source -x "$deps_dir"/src/download/*.dsc "$folder" > "$deps_dir/src/download/unpack.log" 2>&1 \
        || fail "cannot unpack the source package $name=$revision"
      echo "$name=$revision" > "$folder/.debian-source"
      echo "$folder"
      return 0
    fi
  done
  fail "the source package $name $upstream cannot be had from Debian's archive"
}

# Configures, builds and installs one library with its own CMake, static only.
cmake_build() {
  local name="$1" source="$2"; shift 2
  local build="$deps_dir/build/$name"
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKESTROVE_WINDOWS_DEPS_DIR="$install_dir" \
    -DCMAKE_INSTALL_PREFIX="$install_dir" -DBUILD_SHARED_LIBS=OFF "$@" > "$build.log" 2>&1 \
    && cmake --build "$build" --parallel "$jobs" >> "$build.log" 2>&1 \
    && cmake --install "$build" >> "$build.log" 2>&1 \
    || fail "building $name for Windows failed (see $build.log)"
}

build_one() {
  local name="$1" upstream="$2" source
  [ -f "$deps_dir/stamps/$name-$upstream" ] && return 0
  source="$(fetch_source "$name" "$upstream")"
  echo "Cross-building $(cat "$source/.debian-source") for Windows x64"
  case "$name" in
    libogg) cmake_build "$name" "$source" -DINSTALL_DOCS=OFF ;;
    libvorbis) cmake_build "$name" "$source" ;;
    flac)
      # The C library alone; no stack protector or fortify, which would need MinGW's libssp.
      cmake_build "$name" "$source" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF ;;
    libpng1.6)
      cmake_build "$name" "$source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF ;;
    libjpeg-turbo)
      cmake_build "$name" "$source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
      # JUCE's JPEG loader asks for libjpeg's internals (JPEG_INTERNALS).
      cp "$source/jpegint.h" "$install_dir/include/" ;;
  esac
  # The static libraries' licences travel with the binaries that contain them.
  mkdir -p "$install_dir/licenses/$name"
  for notice in "$source"/COPYING* "$source"/LICENSE* "$source"/README.ijg; do
    if [ -f "$notice" ]; then cp "$notice" "$install_dir/licenses/$name/"; fi
  done
  cp "$source/debian/copyright" "$install_dir/licenses/$name/debian-copyright"
  touch "$deps_dir/stamps/$name-$upstream"
}

for entry in "${pinned[@]}"; do
  set -- $entry
  build_one "$1" "$2"
done
