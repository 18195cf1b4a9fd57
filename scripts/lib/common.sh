# Shared by the scripts: installing what is missing, and a private X server.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt's lists, fetched at most once a run: before the first install, or the
# first look for a package that they do not know (they may be old).
package_lists_fetched=""
fetch_package_lists() {
  [ -n "$package_lists_fetched" ] && return 0
  package_lists_fetched=yes
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# True when the release's archive (the machine's apt sources) has package $1
# to install: a virtual name, or one the release dropped, has no candidate.
in_archive() {
  installed "$1" && return 0
  apt-cache policy "$1" 2>/dev/null | grep -q '^  Candidate: [^(]' && return 0
  fetch_package_lists >&2
  apt-cache policy "$1" 2>/dev/null | grep -q '^  Candidate: [^(]'
}

# Sets released to the packages of those given that the release's archive
# has; a line on standard error for each that it has not.
packages_in_archive() {
  released=""
  for p in "$@"; do
    if in_archive "$p"; then
      released="$released $p"
    else
      echo "this release has no package $p: the tests that need it are skipped" >&2
    fi
  done
}

# Sets clang_runtime to the package of the clang runtime (sanitizers,
# libFuzzer) that the clang on PATH links with, or else the release's
# default clang (the clang package depends on clang-N): libclang-rt-N-dev,
# N its major version. Set, not printed, so that apt's lists are fetched
# once a run, not once in each command substitution.
clang_runtime_package() {
  if command -v clang++ >/dev/null 2>&1; then
    major=$(clang++ -dumpversion | cut -d. -f1)
  else
    in_archive clang || { echo "this release has no package clang" >&2; return 1; }
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' |
      head -n 1)
  fi
  if [ -z "$major" ]; then
    echo "cannot tell which clang this release has" >&2
    return 1
  fi
  clang_runtime="libclang-rt-$major-dev"
}

# Installs the Debian packages given that are not installed yet, with one
# apt-get update first. Needs root, or sudo.
need_packages() {
  missing=""
  for p in "$@"; do
    installed "$p" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing" >&2
  fetch_package_lists
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null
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
