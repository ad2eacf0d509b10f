#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz/ (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $TVP_FUZZ_BUILD_DIR) and runs each
# for SECONDS (default 60), $TVP_FUZZ_JOBS at a time (default 1), starting from its
# seeds in tests/fuzz/corpus/<harness>/. What a run finds goes to
# build-fuzz/fuzz-out/<harness>/ (the grown corpus, and a file per crash); the tree's
# seeds are never changed. Exits non-zero when a harness crashed or broke a property.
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

# libFuzzer's own limits: a single input running 10 s or using 2 GB is a finding too.
limits=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

run_one() {
  local program=$1 seeds=$2 seconds=$3 out
  out=$(mktemp -d /tmp/tvp-fuzz-run.XXXXXX)
  trap 'rm -rf "$out"' EXIT
  # each seed once, so a seed that crashes is named even in a short run
  mapfile -t files < <(find "$seeds" -type f | sort)
  if [ ${#files[@]} -gt 0 ]; then
    "$program" "${limits[@]}" -artifact_prefix="$out/" "${files[@]}"
  fi
  "$program" "${limits[@]}" -artifact_prefix="$out/" -max_total_time="$seconds" "$out" "$seeds"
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
  mkdir -p "$dir/corpus" "$dir/crashes"
  # -print_final_stats gives the executions at the end; the log keeps the run
  local status=0
  "$build/tests/fuzz/fuzz_$name" "${limits[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$dir/crashes/" "$dir/corpus" "$root/tests/fuzz/corpus/$name" >"$dir/log" 2>&1 || status=$?
  echo $status >"$dir/status"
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
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  took=$(sed -n 's/.*Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$dir/log" | tail -1)
  if [ "$(cat "$dir/status")" = 0 ]; then
    result=ok
  else
    result="FAILED: $(ls "$dir/crashes" | head -1) (see $dir/log)"
    failed=1
  fi
  printf '%-18s %8s %12s  %s\n' "$name" "${took:-?}" "${runs:-?}" "$result"
done
exit $failed
