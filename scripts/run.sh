#!/usr/bin/env bash
# Sets everything up, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}
TVP_BUILD_DIR=$build bash "$root/scripts/build.sh"
app="$build/app/TamsovoxPro"
if [ ! -x "$app" ]; then
  echo "Built the engine, its tests and benchmarks. The program itself (window, tray, devices) is not part of this build yet."
  exit 0
fi
exec "$app" "$@"
