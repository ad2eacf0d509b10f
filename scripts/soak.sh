#!/usr/bin/env bash
# soak.sh MINUTES [--load] [--pipewire] [--pacat N]
# Runs the voice's delivery from "Test Mic" to "CABLE Input" on a private sound session
# (PulseAudio as delivery_pulse sets it up, or with --pipewire the PipeWire session of
# delivery_pipewire) for MINUTES of speech, after the 40 s the delivery test gives the
# reserve to learn, and judges what "CABLE Output" carried against the offline rendering
# sample for sample. It prints the dry queues, the reserve and the status over time, the
# measured delay, whether every sample between dry queues was exact, and the load average.
#   --load      every processor busy (stress-ng --cpu $(nproc)) for the whole run
#   --pacat N   a plain `parec | pacat --latency-msec=N` in place of this program, judged
#               the same way: the machine's own floor to hold the program's reserve against
# Needs a build (scripts/build.sh). Not part of scripts/test.sh: what it shows depends on
# the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}

usage() { echo "usage: soak.sh MINUTES [--load] [--pipewire] [--pacat N]" >&2; exit 2; }
[ $# -ge 1 ] || usage
minutes=$1; shift
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
load=0 server=pulse pacat=0
while [ $# -gt 0 ]; do
  case "$1" in
    --load) load=1 ;;
    --pipewire) server=pipewire ;;
    --pacat) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage; pacat=$2; shift ;;
    *) usage ;;
  esac
  shift
done

tests=$build/tests/audio_tests
[ -x "$tests" ] || { echo "soak.sh: $tests missing (run scripts/build.sh)" >&2; exit 1; }
if [ "$load" = 1 ] && ! command -v stress-ng >/dev/null; then
  echo "soak.sh: installing stress-ng" >&2
  apt-get install -y stress-ng >/dev/null || { echo "soak.sh: stress-ng could not be installed" >&2; exit 1; }
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

echo "[ soak     ] $(date -u +%H:%M:%S) $server, $minutes min, load $([ "$load" = 1 ] && echo "stress-ng --cpu $(nproc)" || echo none), $([ "$pacat" -gt 0 ] && echo "parec | pacat --latency-msec=$pacat" || echo "this program"); load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$load" = 1 ]; then
  stress-ng --cpu "$(nproc)" --quiet &
  pids+=($!)
fi
# the load average once a minute, beside the run's own lines
( while sleep 60; do echo "[ loadavg  ] $(date -u +%H:%M:%S) $(cut -d' ' -f1-3 /proc/loadavg)"; done ) &
pids+=($!)

seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
export TVP_E2E_SECONDS=$seconds TVP_E2E_PACAT=$pacat
# the signal plays in real time, then the judging reads it all
export GTEST_COLOR=no
filter=--gtest_filter=SoundServer.CableOutputIsTheOfflineRenderingSampleForSample
rc=0
if [ "$server" = pipewire ]; then
  TVP_PIPEWIRE_MIN_QUANTUM=${TVP_PIPEWIRE_MIN_QUANTUM:-2048} \
    bash "$root/tests/scripts/with-pipewire.sh" "$tests" "$filter" || rc=$?
else
  TVP_PULSE_STEADY_MIC=1 bash "$root/tests/scripts/with-pulse.sh" "$tests" "$filter" || rc=$?
fi
echo "[ soak     ] $(date -u +%H:%M:%S) done (test status $rc); load average $(cut -d' ' -f1-3 /proc/loadavg)"
