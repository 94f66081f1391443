#!/usr/bin/env bash
# Inside the portable build's Debian 11 root (scripts/portable-root.sh runs it there, as root):
# builds zlib, libpng, libjpeg-turbo and FreeType as static libraries of position-independent
# code from Debian 11's own source packages (the newest revision its suites serve, security
# fixes included), into PREFIX:
#   scripts/portable-libs.sh PREFIX        (headers, lib*.a, pkg-config files, licenses/)
# Debian's -dev packages carry static archives of these four, but of code that only a program
# can take in: a shared module (the VST3 bundle) cannot link them ("recompile with -fPIC").
# The codec archives Debian ships (FLAC, Ogg, Vorbis) are position-independent and are used as
# they are. FreeType is built without the extras a plug-in's fonts never need (HarfBuzz,
# Brotli for WOFF2, bzip2); JPEG without SIMD, which would need an assembler.
set -euo pipefail

prefix="${1:?usage: $0 PREFIX}"
jobs="${KESTROVE_JOBS:-$(nproc)}"
work="$(dirname "$prefix")/pic-build"
fail() { echo "portable-libs: $*" >&2; exit 1; }

rm -rf "$prefix" "$work"
mkdir -p "$prefix/licenses" "$work"

# Downloads and unpacks the newest source of NAME; prints the source folder. The security
# suite serves a fix's own files but not always the upstream tarball it shares with the first
# revision of that version, so every revision of the newest upstream version is fetched,
# oldest first, and apt reuses the tarball that is already there.
fetch_source() {
  local name="$1" newest upstream version dsc
  local download="$work/$name-download"
  mkdir -p "$download"
  newest="$(apt-cache showsrc "$name" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -V | tail -1)"
  [ -n "$newest" ] || fail "no source package $name is listed"
  upstream="${newest%-*}"
  for version in $(apt-cache showsrc "$name" | awk '/^Version:/ { print $2 }' | sort -u -V); do
    case "$version" in "$upstream"-*) ;; *) continue ;; esac
    (cd "$download" && apt-get source --download-only "$name=$version" >> fetch.log 2>&1) || true
  done
  dsc="$download/${name}_${newest#*:}.dsc"
  [ -f "$dsc" ] || fail "the source package $name=$newest cannot be had from Debian's archive (see $download/fetch.log)"
  dpkg-source -x "$dsc" "$work/$name" > "$download/unpack.log" 2>&1 \
    || fail "cannot unpack the source package $name=$newest (see $download/unpack.log)"
  echo "$work/$name"
}

# Configures, builds and installs one library with its own CMake: static, position-independent.
cmake_build() {
  local name="$1" source="$2"; shift 2
  local build="$work/$name-build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-16 \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" > "$build.log" 2>&1 \
    && cmake --build "$build" --parallel "$jobs" >> "$build.log" 2>&1 \
    && cmake --install "$build" >> "$build.log" 2>&1 \
    || fail "building $name failed (see $build.log)"
}

# The library's notices travel with the binaries that contain it.
keep_notices() {
  local name="$1" source="$2" notice
  mkdir -p "$prefix/licenses/$name"
  for notice in "$source"/LICENSE* "$source"/COPYING* "$source"/README.ijg "$source"/docs/LICENSE.TXT "$source"/docs/FTL.TXT; do
    if [ -f "$notice" ]; then cp "$notice" "$prefix/licenses/$name/"; fi
  done
  cp "$source/debian/copyright" "$prefix/licenses/$name/debian-copyright"
  (cd "$source" && dpkg-parsechangelog -S Version) > "$prefix/licenses/$name/debian-version"
}

# zlib by its own configure script: Debian's source lacks files its CMake build names.
source="$(fetch_source zlib)"
(cd "$source" && CC=clang-16 CFLAGS="-O2 -fPIC" ./configure --static --prefix="$prefix" && make -j "$jobs" && make install) \
  > "$work/zlib-build.log" 2>&1 || fail "building zlib failed (see $work/zlib-build.log)"
keep_notices zlib "$source"

source="$(fetch_source libpng1.6)"
cmake_build libpng "$source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DZLIB_ROOT="$prefix"
keep_notices libpng "$source"

source="$(fetch_source libjpeg-turbo)"
cmake_build libjpeg-turbo "$source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib
# JUCE's JPEG loader asks for libjpeg's internals (JPEG_INTERNALS).
cp "$source/jpegint.h" "$prefix/include/"
keep_notices libjpeg-turbo "$source"

source="$(fetch_source freetype)"
cmake_build freetype "$source" -DZLIB_ROOT="$prefix" -DFT_WITH_ZLIB=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_HarfBuzz=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_BZip2=TRUE \
  -DCMAKE_DISABLE_FIND_PACKAGE_BrotliDec=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_PNG=TRUE
keep_notices freetype "$source"

for archive in libz.a libpng16.a libjpeg.a libfreetype.a; do
  [ -f "$prefix/lib/$archive" ] || fail "$archive was not built"
done
rm -rf "$work"
