#!/usr/bin/env bash
# Runs a command inside the portable build's Debian 11 root (scripts/portable-root.sh):
#   scripts/portable-chroot.sh [--as-root] ROOT_DIR COMMAND [ARGUMENTS...]
# as the calling user (so that what it writes into the checkout is theirs), or as root to
# install packages in the root.
# The checkout is seen inside at the same path as outside, so the build tree, the archive and
# the tests' files have one name in both worlds; the X server's sockets are shared, so a
# program in the root can open a window on a display of this machine. Everything is mounted
# in a mount namespace of the command's own, which ends with it: nothing stays mounted in the
# root, whatever happens to the command. The environment inside is a clean one (PATH, HOME,
# LANG), plus DISPLAY when it is set. Needs root (or sudo) for the namespace and the chroot.
set -euo pipefail

user="$(id -u):$(id -g)"
home=/tmp
if [ "${1:-}" = "--as-root" ]; then user=0:0; shift; fi
if [ "$user" = 0:0 ]; then home=/root; fi

root_dir="${1:?usage: $0 [--as-root] ROOT_DIR COMMAND [ARGUMENTS...]}"
shift
[ $# -gt 0 ] || { echo "usage: $0 ROOT_DIR COMMAND [ARGUMENTS...]" >&2; exit 2; }
root_dir="$(cd "$root_dir" && pwd)"
checkout="$(cd "$(dirname "$0")/.." && pwd)"

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi

environment=(PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin "HOME=$home" LANG=C.UTF-8)
if [ -n "${DISPLAY:-}" ]; then environment+=("DISPLAY=$DISPLAY"); fi

# The mounts, made inside the new namespace by a shell that then becomes the chroot. The
# command ends when this script is killed (--kill-child), as a test's time-out does.
exec $sudo_cmd unshare --mount --propagation private --fork --kill-child /bin/sh -c '
  set -e
  root="$1"; checkout="$2"; user="$3"; shift 3
  mount -t proc proc "$root/proc"
  mkdir -p "$root$checkout" "$root/tmp/.X11-unix"
  mount --bind "$checkout" "$root$checkout"
  if [ -d /tmp/.X11-unix ]; then mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; fi
  exec chroot --userspec="$user" "$root" /usr/bin/env -i "$@"
' portable-chroot "$root_dir" "$checkout" "$user" "${environment[@]}" "$@"
