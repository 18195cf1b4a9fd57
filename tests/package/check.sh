#!/bin/sh
# Checks what ./scripts/package made in dist/ and what cmake --install
# installs: the .deb's fields, files and lintian verdict, the installed program
# run once, the man page, and the Windows zip's contents.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

need_packages lintian groff unzip binutils binutils-mingw-w64-x86-64 xvfb xclip x11-xserver-utils

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_equal() { # what expected actual
  [ "$2" = "$3" ] || fail "$1: expected
$2
but got
$3"
}

version=$(sed -n 's/^project(cliptee VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "FAIL: no VERSION in the project() of CMakeLists.txt" >&2
  exit 1
fi
deb=dist/cliptee_${version}_amd64.deb
top=cliptee-${version}-windows-x86_64
zip=dist/$top.zip
build=build-package

work=$(mktemp -d)
root=$work/root
cleanup() {
  stop_private_x
  rm -rf "$work"
}
trap cleanup EXIT

echo "== dist/"
expect_equal "dist/" "$(printf '%s\n' "$deb" "$zip" | sort)" "$(printf '%s\n' dist/* | sort)"
[ -f "$deb" ] && [ -f "$zip" ] || { echo "FAIL: packages missing; run ./scripts/package" >&2; exit 1; }

echo "== the .deb's fields"
field() { dpkg-deb -f "$deb" "$1"; }
while read -r name value; do
  expect_equal "field $name" "$value" "$(field "$name")"
done <<FIELDS
Package cliptee
Version $version
Architecture amd64
Section utils
Priority optional
FIELDS
field Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>' ||
  fail "Maintainer is no name and address: $(field Maintainer)"
expect_equal "Description's synopsis" "copy text to the clipboard, like tee" \
  "$(field Description | head -1)"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no long description"

echo "== the .deb's files"
expect_equal "files, modes and owners" "\
-rwxr-xr-x root/root ./usr/bin/cliptee
-rw-r--r-- root/root ./usr/share/doc/cliptee/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/cliptee/copyright
-rw-r--r-- root/root ./usr/share/man/man1/cliptee.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)"
dpkg -x "$deb" "$root"
program=$root/usr/bin/cliptee
if readelf -S --wide "$program" | grep -Eq '\.symtab|\.debug_'; then
  fail "usr/bin/cliptee is not stripped"
fi
copyright=$root/usr/share/doc/cliptee/copyright
for line in "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "Copyright: 2026 the cliptee developers" "License: Expat"; do
  grep -qxF "$line" "$copyright" || fail "copyright lacks the line: $line"
done
# The licence in the copyright file is the one of LICENSE, word for word.
expect_equal "licence in copyright" \
  "$(sed -n '/^Permission is hereby granted/,$p' LICENSE)" \
  "$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')"
zcat "$root/usr/share/doc/cliptee/changelog.gz" | head -1 | grep -q "^cliptee ($version) " ||
  fail "changelog.gz does not begin with version $version"

echo "== Depends, from the libraries the program links"
expected=$(for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
  case $lib in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) echo libc6 ;;
    libxcb.so.1) echo libxcb1 ;;
    libwayland-client.so.0) echo libwayland-client0 ;;
    libstdc++.so.6) echo libstdc++6 ;;
    libgcc_s.so.1) echo libgcc-s1 ;;
    *) echo "unknown:$lib" ;;
  esac
done | sort -u)
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//')
expect_equal "Depends" "$expected" "$(printf '%s\n' "$depends" | sed 's/ .*//' | sort -u)"
printf '%s\n' "$depends" | grep -Evq '^[a-z0-9.+-]+ \(>= [^)]+\)$' &&
  fail "Depends without a lowest version: $depends"

# What apt-get install ./dist/cliptee_*.deb would do, without doing it: every
# Depends must be had from the archive or be installed already.
apt-get install --simulate "./$deb" </dev/null >"$work/apt" 2>&1 ||
  fail "apt-get cannot install the .deb: $(tail -3 "$work/apt")"

echo "== lintian"
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

echo "== the installed program, run once"
# A private display, never the user's: the run replaces its clipboard.
unset DISPLAY WAYLAND_DISPLAY
start_private_x
printf 'one\r\n\ntwo\n' >"$work/input"
status=0
"$program" /c <"$work/input" >"$work/echo" || status=$?
expect_equal "status" 0 "$status"
expect_equal "echo" "$(printf 'one\r\n\r\ntwo\r\n\r\n' | od -An -c)" "$(od -An -c "$work/echo")"
expect_equal "pasted" "$(printf 'one\ntwo\n' | od -An -c)" \
  "$(xclip -selection clipboard -o | od -An -c)"

echo "== the man page"
zcat "$root/usr/share/man/man1/cliptee.1.gz" >"$work/cliptee.1"
page=$work/cliptee.1
grep -q "^\.TH CLIPTEE 1 [^ ]* \"cliptee $version\"" "$page" ||
  fail "the man page's .TH line does not name version $version"
for device in ps utf8; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  expect_equal "groff -man -ww -z -T$device" "" "$warnings"
done
text=$(groff -man -Tutf8 -rLL=2000n -P-cbou "$page" 2>/dev/null | tr -s ' ')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT CLIPBOARDS \
  EXAMPLES "SEE ALSO"; do
  printf '%s\n' "$text" | grep -qx "$section" || fail "the man page has no $section section"
done
# Every message the README names is in the man page too.
sed -n '/^## Exit status and messages/,/^## /p' README.md | grep -o '`[^`]*`' | tr -d '`' |
  grep -v '^[0-9]*$' >"$work/messages"
[ -s "$work/messages" ] || fail "no messages found in the README"
while read -r message; do
  printf '%s\n' "$text" | grep -qiF "$message" || fail "the man page lacks the message: $message"
done <"$work/messages"

echo "== cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expect_equal "installed files" "./bin/cliptee
./share/man/man1/cliptee.1" "$(cd "$work/prefix" && find . ! -type d | sort)"
cmp -s "$work/prefix/share/man/man1/cliptee.1" "$page" ||
  fail "cmake --install and the .deb install different man pages"

echo "== the Windows zip"
expect_equal "zip contents" "$top/LICENSE
$top/README.md
$top/cliptee.exe" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
for file in README.md LICENSE; do
  unzip -p "$zip" "$top/$file" | cmp -s - "$file" || fail "the zip's $file differs from the tree's"
done
unzip -p "$zip" "$top/cliptee.exe" >"$work/cliptee.exe"
headers=$(x86_64-w64-mingw32-objdump -p "$work/cliptee.exe")
printf '%s\n' "$headers" | grep -q 'file format pei-x86-64' || fail "cliptee.exe is no x86-64 program"
# Linked statically: nothing beyond what every Windows has.
dlls=$(printf '%s\n' "$headers" | awk '/DLL Name:/ { print $3 }' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) fail "cliptee.exe needs $dll" ;;
  esac
done
[ -n "$dlls" ] || fail "cliptee.exe imports nothing"
if x86_64-w64-mingw32-objdump -h "$work/cliptee.exe" | grep -q '\.debug_'; then
  fail "cliptee.exe is not stripped"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
