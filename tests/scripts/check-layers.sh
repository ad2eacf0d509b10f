#!/usr/bin/env bash
# check-layers.sh ROOT : fails, naming file and line, when a source file under ROOT
# includes a header of a layer above its own. The order, each folder seeing only
# itself and what lies below:
#   engine/  <-  app/  <-  online/  <-  ui/  <-  desktop/
# online/ holds the services (HTTP, session, cloud, updates) and no widgets; the pages
# that show them are ui/'s. Includes count by their first folder; a path that climbs out
# of its folder ("../") is refused outright.
# check-layers.sh --self-test : runs the check on small made-up trees, so a check
# that stopped seeing anything fails too.
set -uo pipefail

allowed_for() {
  case "$1" in
    engine)  echo "engine" ;;
    app)     echo "engine app" ;;
    online)  echo "engine app online" ;;
    ui)      echo "engine app online ui" ;;
    desktop) echo "engine app online ui desktop" ;;
  esac
}
layers=(engine app online ui desktop)

check() {
  local root=$1 bad=0 layer file line number text target
  for layer in "${layers[@]}"; do
    [ -d "$root/$layer" ] || continue
    local allowed
    allowed=" $(allowed_for "$layer") "
    while IFS= read -r line; do
      file=${line%%:*}
      number=${line#*:}; number=${number%%:*}
      text=${line#*:*:}
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
      if [[ $target == *../* ]]; then
        echo "${file#"$root"/}:$number: climbs out of its folder: $target"
        bad=1
        continue
      fi
      [[ $target == */* ]] || continue          # a header beside the file
      local first=${target%%/*}
      [[ " ${layers[*]} " == *" $first "* ]] || continue   # a library's own folders
      if [[ $allowed != *" $first "* ]]; then
        echo "${file#"$root"/}:$number: $layer/ must not include $first/ ($target)"
        bad=1
      fi
    done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$layer")
  done
  return $bad
}

self_test() {
  local tmp failures=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  # folder of the including file | include line | 0: passes, 1: refused
  local cases=(
    'engine|#include "engine/dsp/Biquad.h"|0'
    'app|#include "engine/params/ChainParams.h"|0'
    'online|#include "app/AppState.h"|0'
    'ui|#include "online/AccountManager.h"|0'
    'ui/pages|#include "online/CloudSync.h"|0'
    'desktop|#include "ui/MainComponent.h"|0'
    'app|#include "Local.h"|0'
    'ui|#include <juce_core/juce_core.h>|0'
    'engine|#include "app/AppState.h"|1'
    'engine|  #  include "ui/Page.h"|1'
    'app|#include "ui/Page.h"|1'
    'app|#include "desktop/MainWindow.h"|1'
    'ui|#include "desktop/TrayIcon.h"|1'
    'online|#include "desktop/MainWindow.h"|1'
    'online|#include "ui/Page.h"|1'
    'online|#include "ui/pages/AccountPage.h"|1'
    'app|#include "online/HttpClient.h"|1'
    'engine|#include "online/Sha256.h"|1'
    'app/platform|#include "ui/Page.h"|1'
    'engine/dsp|#include "../../app/AppState.h"|1'
  )
  local c folder include expected got
  for c in "${cases[@]}"; do
    IFS='|' read -r folder include expected <<<"$c"
    rm -rf "$tmp/tree"
    mkdir -p "$tmp/tree/$folder"
    printf '%s\n' "$include" >"$tmp/tree/$folder/File.cpp"
    check "$tmp/tree" >/dev/null
    got=$?
    if [ "$got" != "$expected" ]; then
      echo "self-test: $folder: '$include' gave $got, expected $expected"
      failures=1
    fi
  done
  return $failures
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit $?
fi
root=${1:?usage: check-layers.sh ROOT | --self-test}
check "$root"
