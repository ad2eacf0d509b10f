# Sourced by the test scripts. wait_for SECONDS COMMAND...: true once COMMAND is, false
# when it is still not after SECONDS.
wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}
