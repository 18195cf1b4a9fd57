# Shared by the scripts: installing what is missing, and a private X server.

# Installs the Debian packages given that are not installed yet, with one
# apt-get update first. Needs root, or sudo.
need_packages() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null
}

BUILD_PACKAGES="cmake make g++ pkg-config libxcb1-dev libwayland-dev libwayland-bin"

# Starts Xvfb on a free display unless one is reachable already; sets DISPLAY
# and XVFB_PID (empty when an existing display is used).
start_private_x() {
  XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && xset q >/dev/null 2>&1; then return 0; fi
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  DISPLAY=":$number"
  export DISPLAY
}

stop_private_x() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  return 0
}
