#!/usr/bin/env bash
# install-deps-mirror-test.sh INSTALL_DEPS : the mirror lookup of scripts/install-deps.sh
# against made-up apt folders: deb822 sources, classic one-line lists, both, and none.
set -uo pipefail
script=${1:?usage: install-deps-mirror-test.sh path/to/install-deps.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

deb822_main='Types: deb
# a comment inside the entry
URIs: http://deb822.example/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://deb822.example/debian-security
Suites: bookworm-security
Components: main'

# name | sources.list | sources.list.d/debian.sources | sources.list.d/extra.list | expected mirror ("" = none)
check() {
  local name=$1 list=$2 sources=$3 extra=$4 expected=$5 got rc
  rm -rf "$tmp/apt"; mkdir -p "$tmp/apt/sources.list.d"
  [ -z "$list" ] || printf '%s\n' "$list" >"$tmp/apt/sources.list"
  [ -z "$sources" ] || printf '%s\n' "$sources" >"$tmp/apt/sources.list.d/debian.sources"
  [ -z "$extra" ] || printf '%s\n' "$extra" >"$tmp/apt/sources.list.d/extra.list"
  got=$(TVP_APT_ETC="$tmp/apt" bash "$script" --print-mirror 2>"$tmp/err"); rc=$?
  if [ -n "$expected" ] && { [ $rc != 0 ] || [ "$got" != "$expected" ]; }; then
    echo "FAIL $name: got '$got' (exit $rc), expected '$expected'; stderr: $(cat "$tmp/err")"
    failures=1
  elif [ -z "$expected" ] && { [ $rc = 0 ] || ! grep -q "no Debian mirror for bookworm" "$tmp/err"; }; then
    echo "FAIL $name: got '$got' (exit $rc), expected the missing mirror named; stderr: $(cat "$tmp/err")"
    failures=1
  else
    echo "ok   $name"
  fi
}

check "deb822 only" "" "$deb822_main" "" "http://deb822.example/debian"
check "classic sources.list only" \
  "# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://security.example/debian-security bookworm-security main
deb-src http://src.example/debian bookworm main
deb http://classic.example/debian bookworm main contrib" "" "" "http://classic.example/debian"
check "classic line with options" \
  "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://opts.example/debian bookworm main" \
  "" "" "http://opts.example/debian"
check "a .list file in sources.list.d" "" "" "deb http://extra.example/debian/ bookworm main" "http://extra.example/debian/"
check "both: the deb822 entry first" "deb http://classic.example/debian bookworm main" "$deb822_main" "" \
  "http://deb822.example/debian"
check "disabled deb822 entry, classic line" "deb http://classic.example/debian bookworm main" \
  "Types: deb
URIs: http://off.example/debian
Suites: bookworm
Enabled: no" "" "http://classic.example/debian"
check "only the security suite" "deb http://security.example/debian-security bookworm-security main" "" "" ""
check "no sources at all" "" "" "" ""
exit $failures
