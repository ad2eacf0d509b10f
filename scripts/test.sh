#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (benchmarks run briefly as tests).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}
TVP_BUILD_DIR=$build bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
