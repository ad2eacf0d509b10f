#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (benchmarks run briefly as tests).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}
TVP_BUILD_DIR=$build bash "$root/scripts/build.sh"

# The hand-offs between threads once more under ThreadSanitizer: a second build
# of that one test program (no JUCE), so it stays quick.
tsan=${TVP_TSAN_BUILD_DIR:-$root/build-tsan}
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTVP_SANITIZE_THREAD=ON -DTVP_WITH_JUCE=OFF >/dev/null
cmake --build "$tsan" --target handoff_tests -j "$(nproc)"
run=("$tsan/tests/handoff_tests" --gtest_brief=1)
# GCC 12's ThreadSanitizer cannot place its shadow memory under the widest address
# randomisation of newer kernels: run without randomisation where that is allowed.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R "${run[@]}")
fi
echo "ThreadSanitizer run of the thread hand-off tests:"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "${run[@]}"

# CTest's own lines, kept for the count at the end.
log=$(mktemp "${TMPDIR:-/tmp}/tvp-ctest.XXXXXX")
trap 'rm -f "$log" "$log.md" "$log.fuzz"' EXIT
rc=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE machine-dependent | tee "$log" || rc=$?

# Every parser of outside input under its libFuzzer harness (a clang build of its own):
# each seed once, then a few seconds of fuzzing each. A crash or a broken property fails.
echo "Fuzz harnesses:"
bash "$root/scripts/fuzz.sh" --ci | tee "$log.fuzz" || rc=$?

# What the build machine's own stalls can decide: run and reported, not judged (see
# the label in tests/CMakeLists.txt).
echo "Machine-dependent tests (reported, not judged):"
ctest --test-dir "$build" --output-on-failure -L machine-dependent | tee "$log.md" || true

# One line at the end: passed, failed and skipped, judged and reported apart.
count() { grep -Ec "^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*$2" "$1" || true; }
summary() {
  local all passed skipped
  all=$(count "$1" '')
  passed=$(count "$1" ' Passed ')
  skipped=$(count "$1" '\*\*\*Skipped ')
  echo "$passed passed, $((all - passed - skipped)) failed, $skipped skipped"
}
cat "$log.fuzz" >> "$log"
echo "Tests: $(summary "$log"); machine-dependent (not judged): $(summary "$log.md")"
exit "$rc"
