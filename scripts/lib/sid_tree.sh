# Making the sid tree: once by debootstrap from the Debian mirror that this
# machine's apt sources name, with the packages of scripts/lib/sid-packages,
# kept in SID_CACHE. It is made again when that list or this file changes (a
# stamp holds their hash), when CLIPTEE_SID_REFRESH=1, or when the folder is
# deleted. Read by sid_world.sh, whose sid_enter it uses.

# The URI of the Debian archive in the machine's apt sources: the first entry
# whose suites hold the host's own release codename. One-line (.list) and
# deb822 (.sources) files are read alike; other files are not apt's.
sid_mirror() {
  if [ -n "${CLIPTEE_SID_MIRROR:-}" ]; then echo "$CLIPTEE_SID_MIRROR"; return 0; fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources)
        # deb822: blank lines end a stanza; URIs and Suites may each hold several words.
        awk -v want="$codename" '
          function flush() {
            if (types ~ /(^| )deb( |$)/) {
              n = split(suites, s, " "); for (i = 1; i <= n; i++) if (s[i] == want) {
                split(uris, u, " "); print u[1]; exit }
            }
            types = uris = suites = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          tolower($1) == "types:" { $1 = ""; types = $0 }
          tolower($1) == "uris:" { $1 = ""; uris = $0; sub(/^ +/, "", uris) }
          tolower($1) == "suites:" { $1 = ""; suites = $0 }
          END { flush() }' "$f" ;;
      *)
        # deb [options] URI suite components...
        awk -v want="$codename" '
          $1 != "deb" { next }
          { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } }
          $(i + 1) == want { print $i; exit }' "$f" ;;
    esac
  done | sed -n 1p | grep . || { echo "no Debian mirror for $codename in /etc/apt/sources*" >&2; return 1; }
}

# What the stamp holds: the package list and this file, which says how the tree is made.
sid_want() {
  cat "$SID_PACKAGES" scripts/lib/sid_tree.sh | sha256sum | cut -d' ' -f1
}


# Makes the tree unless the cached one is current.
sid_tree() {
  want=$(sid_want)
  if [ -z "${CLIPTEE_SID_REFRESH:-}" ] && [ -f "$SID_CACHE/stamp" ] &&
     [ "$(cat "$SID_CACHE/stamp")" = "$want" ]; then
    echo "sid world: the tree in $SID_ROOT is current"
    return 0
  fi
  mirror=$(sid_mirror)
  echo "sid world: making the tree in $SID_ROOT from $mirror"
  mkdir -p "$SID_CACHE"
  new=$SID_CACHE/root.new
  rm -rf "$new" "$SID_CACHE/stamp"
  debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    sid "$new" "$mirror" >"$SID_CACHE/debootstrap.log" 2>&1 ||
    { tail -20 "$SID_CACHE/debootstrap.log" >&2; return 1; }
  # A mirror that holds a dated copy of the archive serves a Release past
  # its Valid-Until: its signature is still checked.
  echo 'Acquire::Check-Valid-Until "false";' >"$new/etc/apt/apt.conf.d/90cliptee-dated-mirror"
  # No service starts inside the tree.
  printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
  chmod 755 "$new/usr/sbin/policy-rc.d"
  # shellcheck disable=SC2046
  sid_enter "$new" sh -c '
    set -e
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "$@"
    apt-get clean
    rm -rf /var/lib/apt/lists/*
    useradd --system --no-create-home --shell /usr/sbin/nologin '"$SID_SWAY_USER"'
    ' sh $(cat "$SID_PACKAGES") </dev/null
  rm -rf "$SID_ROOT"
  mv "$new" "$SID_ROOT"
  echo "$want" >"$SID_CACHE/stamp"
}
