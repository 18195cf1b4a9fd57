# The current-desktop world: a Debian sid tree, kept in a cache, and the way into it.

SID_CACHE=${CLIPTEE_SID_CACHE:-/var/cache/cliptee/sid-world}
SID_ROOT=$SID_CACHE/root
SID_PACKAGES=scripts/lib/sid-packages
# The user that sway runs as inside the tree (as on the host: it refuses root).
SID_SWAY_USER=cliptee-sway

# Runs a command in the tree at $1 (as chroot does) in mount and PID
# namespaces of its own: /proc, /sys, /dev, a private /tmp and /run, and the
# clone at /src. With --no-net it gets a network namespace of its own as well,
# so that the abstract socket names of the host's X servers and compositors
# are out of its reach. Whatever it leaves running ends with it.
sid_enter() {
  net=""
  if [ "$1" = --no-net ]; then net=--net; shift; fi
  root=$1; shift
  # shellcheck disable=SC2086
  unshare --mount --pid --fork --kill-child $net --propagation private \
    sh -c '
      set -e
      root=$1 src=$2; shift 2
      ip link set lo up 2>/dev/null || true
      mount -t proc proc "$root/proc"
      mount -t sysfs sysfs "$root/sys"
      mount --rbind /dev "$root/dev"
      mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
      mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
      # As a booted system has it: X servers that run as another user than
      # root (Xwayland under sway or labwc) would make it theirs, and one
      # that runs as root (under mutter) then refuses it.
      mkdir -m 1777 "$root/tmp/.X11-unix"
      mount -t tmpfs -o mode=755 tmpfs "$root/run"
      mkdir -p "$root/src"
      mount --bind "$src" "$root/src"
      exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM=dumb "$@"' sh "$root" "$PWD" "$@"
}


. scripts/lib/sid_tree.sh
