#!/usr/bin/env bash
# with-jack.sh CMD... : runs CMD beside a private JACK server (dummy driver, 48000 Hz,
# 256 frames), then stops that server. CMD sees TVP_JACK_SERVER=<server name>; the JACK
# tests skip themselves without it.
set -u
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="tvp-test-$$"     # private name: parallel runs do not meet
export TVP_JACK_SERVER=$JACK_DEFAULT_SERVER
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd jackd:jackd2 jack_lsp:jackd2

log=$(mktemp)
jackd --no-realtime -d dummy -r 48000 -p 256 >"$log" 2>&1 &
jpid=$!
cleanup() {
  kill "$jpid" 2>/dev/null && wait "$jpid" 2>/dev/null
  rm -f "$log"
}
trap cleanup EXIT

ready=0
for _ in $(seq 200); do
  if jack_lsp >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$jpid" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "with-jack: jackd did not start:" >&2
  cat "$log" >&2
  exit 1
fi

"$@"
