#!/usr/bin/env bash
# Runs a GoogleTest program (with its arguments) and passes its exit status on, except
# that a run that passed but skipped a case exits with 77, which CTest lists as
# skipped (SKIP_RETURN_CODE). A failure stays a failure whatever else was skipped.
# Used where one CTest test runs several cases, e.g. inside a private sound server.
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/tvp-gtest.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -Eq '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' "$out"; then
  passed=$(grep -Ec '^\[       OK \] ' "$out")
  echo "skip-status.sh: $passed case(s) passed, and these were skipped:"
  grep -E '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' "$out" | sed 's/^\[  SKIPPED \] /  /'
  exit 77
fi
exit "$rc"
