#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz/ (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $TVP_FUZZ_BUILD_DIR) and runs each
# for SECONDS (default 60), $TVP_FUZZ_JOBS at a time (default 1), starting from its
# seeds in tests/fuzz/corpus/<harness>/. A run goes on past a finding; what it finds
# goes to build-fuzz/fuzz-out/<harness>/found/, the grown corpus beside it (the tree's
# seeds are never changed). Prints per harness the time, the executions and what was
# found; exits non-zero when anything was.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]    build, then run all or the named ones
#   scripts/fuzz.sh --ci                      build, then each one briefly (ctest)
#   scripts/fuzz.sh --run-one PROGRAM SEEDS SECONDS
#                                             every seed once, then fuzz (ctest uses it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_FUZZ_BUILD_DIR:-$root/build-fuzz}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The harnesses' private homes, in memory where there is /dev/shm; removed at the end
# (an input that breaks a harness ends it before it can clean up).
TVP_FUZZ_HOMES=$(mktemp -d /dev/shm/tvp-fuzz-homes.XXXXXX 2>/dev/null || mktemp -d /tmp/tvp-fuzz-homes.XXXXXX)
export TVP_FUZZ_HOMES
trap 'rm -rf "$TVP_FUZZ_HOMES" "${run_dir:-}"' EXIT

# libFuzzer's own limits: a single input running 10 s or using 2 GB is a finding too.
limits=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

run_one() {
  local program=$1 seeds=$2 seconds=$3
  run_dir=$(mktemp -d /tmp/tvp-fuzz-run.XXXXXX)
  local out=$run_dir
  # each seed once, so a seed that crashes is named even in a short run
  mapfile -t files < <(find "$seeds" -type f | sort)
  if [ ${#files[@]} -gt 0 ]; then
    "$program" "${limits[@]}" -artifact_prefix="$out/" "${files[@]}"
  fi
  # a fixed seed: the same inputs in the same order on every run; a faster machine only
  # gets further along them
  "$program" "${limits[@]}" -seed=1 -artifact_prefix="$out/" -max_total_time="$seconds" "$out" "$seeds"
}

if [ "${1:-}" = --run-one ]; then
  shift
  run_one "$@"
  exit
fi

build_all() {
  bash "$root/scripts/install-deps.sh"
  export CCACHE_BASEDIR="$root"
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVP_FUZZ=ON >/dev/null
  cmake --build "$build" -j "${TVP_FUZZ_BUILD_JOBS:-$(nproc)}"
}

if [ "${1:-}" = --ci ]; then
  build_all
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
  exit
fi

seconds=${1:-60}
shift || true
build_all
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  mapfile -t harnesses < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable |
                           sed 's#.*/fuzz_##' | sort)
fi

fuzz_one() {
  local name=$1 dir=$build/fuzz-out/$1
  rm -rf "$dir/found"; mkdir -p "$dir/corpus" "$dir/found"
  # In a child process per job, so the run goes on past a finding and collects them all
  # in found/ (crash-*, timeout-*, oom-*, leak-*); the log keeps the run.
  "$build/tests/fuzz/fuzz_$name" "${limits[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -artifact_prefix="$dir/found/" "$dir/corpus" "$root/tests/fuzz/corpus/$name" \
    >"$dir/log" 2>&1 || true
}

# What one found input breaks: the property's text or the sanitizer's summary.
reason() {
  "$build/tests/fuzz/fuzz_$1" "${limits[@]}" "$2" 2>&1 |
    grep -a -m1 -A1 -E '^==== property broken|^SUMMARY:' | tr -s ' \n' ' ' | cut -c1-200 || true
}

jobs=${TVP_FUZZ_JOBS:-1}
for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $name for $seconds s"
  fuzz_one "$name" &
done
wait || true

failed=0
printf '%-18s %8s %12s  %s\n' harness seconds executions result
for name in "${harnesses[@]}"; do
  dir=$build/fuzz-out/$name
  last=$(grep -a -E '^#[0-9]+: cov:' "$dir/log" | tail -1 || true)
  runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  took=$(sed -n 's/^INFO: fuzzed for \([0-9]*\) seconds.*/\1/p' "$dir/log" | tail -1 || true)
  mapfile -t found < <(find "$dir/found" -type f | sort)
  if [ ${#found[@]} -eq 0 ]; then
    printf '%-18s %8s %12s  %s\n' "$name" "${took:-?}" "${runs:-?}" "nothing found"
    continue
  fi
  failed=1
  printf '%-18s %8s %12s  %s\n' "$name" "${took:-?}" "${runs:-?}" "FOUND ${#found[@]} input(s) in $dir/found:"
  for input in "${found[@]}"; do reason "$name" "$input" 2>/dev/null; done | sort | uniq -c | sed 's/^/      /'
done
exit $failed
