#!/usr/bin/env bash
# Installs the dependencies, then configures and builds everything into build/
# (or $TVP_BUILD_DIR). Compiler output is cached by ccache outside the clone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"          # cache hits across clones in other folders
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
build=${TVP_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
