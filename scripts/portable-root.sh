#!/usr/bin/env bash
# Makes (once) the Debian 11 root that the portable Linux build compiles in, and keeps it:
#   scripts/portable-root.sh ROOT_DIR
# Debian 11 ("bullseye", glibc 2.31) is older than every system the archive is meant for, so
# what is built there runs on them all. The root is made with debootstrap from the Debian
# archive this machine's apt already uses (same addresses, bullseye's suites), with its
# compiler, CMake, Ninja and the -dev packages whose static archives the build links. This
# machine's Debian 12 JUCE modules and CMake package are copied in, with its juceaide, which
# runs there through Debian 12's own loader and libraries copied beside it; and the DejaVu
# Sans files the editor embeds, so that both builds embed the same bytes.
#
# zlib, libpng, libjpeg-turbo and FreeType are built there from Debian 11's source packages as
# position-independent static libraries (scripts/portable-libs.sh), into /opt/kestrove/pic.
#
# Later runs reuse the root: only a changed package list or library script, or a changed JUCE
# or typeface on this machine, redoes a step. Needs root (or sudo) for debootstrap and chroot.
set -euo pipefail
cd "$(dirname "$0")/.."

root_dir="${1:?usage: $0 ROOT_DIR}"
fail() { echo "portable-root: $*" >&2; exit 1; }

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps.sh --portable installs it)"

suite=bullseye
# The compiler and build tools, and the -dev packages with the static archives the portable
# build links (cmake/KestroveStaticLibraries.cmake) and the headers JUCE compiles against.
# The compiler is Debian 11's Clang 16, with GCC 10's C++ library: GCC 10 lacks vector
# builtins the engine's fast paths use (__builtin_shufflevector came with GCC 12).
packages=(
  clang-16 g++ cmake ninja-build pkg-config dpkg-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libasound2-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
)
packages_stamp="$root_dir/.kestrove/packages"
wanted_packages="$suite ${packages[*]}"

mkdir -p "$(dirname "$root_dir")"
root_dir="$(cd "$(dirname "$root_dir")" && pwd)/$(basename "$root_dir")"

# The Debian archive and its security archive, as this machine's apt reaches them.
archive_uri="$(apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)' | sort -u |
  awk -F'|' '$1 == "Debian" && $3 !~ /-security$/ { print $2; exit }')"
security_uri="$(apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)' | sort -u |
  awk -F'|' '$1 == "Debian" && $3 ~ /-security$/ { print $2; exit }')"

in_root() { "$PWD/scripts/portable-chroot.sh" --as-root "$root_dir" "$@"; }

if [ "$(cat "$packages_stamp" 2>/dev/null)" != "$wanted_packages" ]; then
  [ -n "$archive_uri" ] || fail "no Debian archive is configured in apt, so no root can be made"
  start=$(date +%s)
  if [ ! -f "$root_dir/.kestrove/debootstrapped" ]; then
    # A root that debootstrap did not finish is made again; nothing is ever mounted in it for
    # long (scripts/portable-chroot.sh mounts in a namespace of its own), and --one-file-system
    # would keep the removal off anything that were.
    $sudo_cmd rm -rf --one-file-system "$root_dir"
    echo "Making the Debian 11 build root in $root_dir (debootstrap from $archive_uri)"
    $sudo_cmd debootstrap --variant=minbase "$suite" "$root_dir" "$archive_uri" > "$root_dir.debootstrap.log" 2>&1 \
      || fail "debootstrap failed (see $root_dir.debootstrap.log)"
    $sudo_cmd mkdir -p "$root_dir/.kestrove"
    $sudo_cmd touch "$root_dir/.kestrove/debootstrapped"
  fi

  # The security and point-release updates too: what is linked in statically ships in the
  # archive. Source entries too, for the libraries built from source (scripts/portable-libs.sh).
  {
    for kind in deb deb-src; do
      echo "$kind $archive_uri $suite main"
      echo "$kind $archive_uri $suite-updates main"
      if [ -n "$security_uri" ]; then echo "$kind $security_uri $suite-security main"; fi
    done
  } | $sudo_cmd tee "$root_dir/etc/apt/sources.list" > /dev/null
  $sudo_cmd cp /etc/resolv.conf "$root_dir/etc/resolv.conf"
  # Nothing in the root needs to survive a power cut: dpkg need not sync every file.
  echo force-unsafe-io | $sudo_cmd tee "$root_dir/etc/dpkg/dpkg.cfg.d/kestrove-unsafe-io" > /dev/null

  echo "Installing the build tools and libraries in the root"
  in_root /bin/sh -c "export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get upgrade -y -q && apt-get install -y -q --no-install-recommends ${packages[*]}" \
    > "$root_dir.packages.log" 2>&1 || fail "installing the packages in the root failed (see $root_dir.packages.log)"
  $sudo_cmd mkdir -p "$root_dir/.kestrove"
  echo "$wanted_packages" | $sudo_cmd tee "$packages_stamp" > /dev/null
  echo "Build root ready in $(( $(date +%s) - start )) s"
fi

# This machine's JUCE, its juceaide and the typeface, copied again whenever they change here.
juce_cmake_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit)")"
[ -f "$juce_cmake_dir/JUCEConfig.cmake" ] || fail "JUCE 7.0.5's CMake package (juce-modules-source) is missing"
juceaide="$(dirname "$juce_cmake_dir")/../juce/juceaide"
juceaide="$(cd "$(dirname "$juceaide")" && pwd)/juceaide"
[ -x "$juceaide" ] || fail "juceaide is missing from juce-modules-source"
fonts=(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
for font in "${fonts[@]}"; do [ -f "$font" ] || fail "$font is missing (fonts-dejavu-core)"; done

copied_stamp="$root_dir/.kestrove/copied"
wanted_copy="$(dpkg-query -W -f='${Package} ${Version}\n' juce-modules-source fonts-dejavu-core libc6 | tr '\n' ' ')"
if [ "$(cat "$copied_stamp" 2>/dev/null)" != "$wanted_copy" ]; then
  echo "Copying this machine's JUCE 7.0.5, juceaide and DejaVu Sans into the root"
  $sudo_cmd rm -rf "$root_dir/usr/share/juce" "$root_dir$juce_cmake_dir" "$root_dir/opt/kestrove"
  $sudo_cmd mkdir -p "$root_dir/usr/share" "$(dirname "$root_dir$juce_cmake_dir")" \
    "$root_dir/opt/kestrove/juceaide/lib" "$root_dir/opt/kestrove/fonts"
  $sudo_cmd cp -a /usr/share/juce "$root_dir/usr/share/juce"
  $sudo_cmd cp -a "$juce_cmake_dir" "$root_dir$juce_cmake_dir"
  # The package's helper programs where its CMake files expect them (it checks they exist).
  $sudo_cmd mkdir -p "$root_dir$(dirname "$juceaide")"
  $sudo_cmd cp -a "$(dirname "$juceaide")/." "$root_dir$(dirname "$juceaide")/"

  # juceaide with the libraries it was linked against here, started by this machine's loader.
  $sudo_cmd cp "$juceaide" "$root_dir/opt/kestrove/juceaide/juceaide"
  loader=""
  while read -r name arrow path rest; do
    case "$name" in
      /*ld-linux*) loader="$name" ;;
      *) if [ "$arrow" = "=>" ] && [ -f "$path" ]; then $sudo_cmd cp -L "$path" "$root_dir/opt/kestrove/juceaide/lib/"; fi ;;
    esac
  done < <(ldd "$juceaide")
  [ -n "$loader" ] || fail "cannot find the loader juceaide uses"
  $sudo_cmd cp -L "$loader" "$root_dir/opt/kestrove/juceaide/lib/ld-linux-x86-64.so.2"
  $sudo_cmd tee "$root_dir/opt/kestrove/juceaide/run" > /dev/null <<'SCRIPT'
#!/bin/sh
# Debian 12's juceaide, run with the Debian 12 loader and libraries beside it.
here=/opt/kestrove/juceaide
exec "$here/lib/ld-linux-x86-64.so.2" --library-path "$here/lib" "$here/juceaide" "$@"
SCRIPT
  $sudo_cmd chmod 755 "$root_dir/opt/kestrove/juceaide/run"
  $sudo_cmd cp "${fonts[@]}" "$root_dir/opt/kestrove/fonts/"
  echo "$wanted_copy" | $sudo_cmd tee "$copied_stamp" > /dev/null
fi

# The position-independent libraries, built again whenever their script or the root's packages
# change.
pic_stamp="$root_dir/.kestrove/pic"
wanted_pic="$(sha256sum scripts/portable-libs.sh | cut -d' ' -f1) $wanted_packages"
if [ "$(cat "$pic_stamp" 2>/dev/null)" != "$wanted_pic" ]; then
  start=$(date +%s)
  echo "Building zlib, libpng, libjpeg-turbo and FreeType in the root from Debian 11's sources"
  in_root "KESTROVE_JOBS=${KESTROVE_JOBS:-$(nproc)}" /bin/bash "$PWD/scripts/portable-libs.sh" /opt/kestrove/pic \
    || fail "the libraries could not be built in the root"
  echo "$wanted_pic" | $sudo_cmd tee "$pic_stamp" > /dev/null
  echo "Libraries built in $(( $(date +%s) - start )) s"
fi
