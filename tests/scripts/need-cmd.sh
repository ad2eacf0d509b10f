# Sourced by the test scripts. need_cmd COMMAND[:PACKAGE]...: ends the script with one
# line naming every COMMAND that is not installed, with its Debian package (PACKAGE, or
# the command's own name), rather than a stream of shell errors further on.
need_cmd() {
  local c missing=()
  for c; do
    command -v "${c%%:*}" >/dev/null 2>&1 || missing+=("${c%%:*} (${c#*:})")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local IFS=,
  echo "${0##*/}: not installed:${missing[*]/#/ }; scripts/install-deps.sh installs what the tests need" >&2
  exit 1
}
