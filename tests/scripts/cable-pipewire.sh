#!/usr/bin/env bash
# cable-pipewire.sh PLATFORM_TESTS : the virtual cable on a private PipeWire with its
# pulse server (temp folders for runtime, config and home; no session bus). The first
# run sets the cable up, which also writes the drop-in into the private config folder;
# then the pulse server is restarted and the second run finds the cable there again.
# The tests see TVP_TEST_PIPEWIRE=1. Exit status: the first failing run's, else 77
# when a run skipped a case (see skip-status.sh).
set -u
tests=$1
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd pipewire:pipewire-bin pipewire-pulse:pipewire-bin pactl:pulseaudio-utils
d=$(mktemp -d "${TMPDIR:-/tmp}/tvp-pipewire.XXXXXX") || exit 1
export XDG_RUNTIME_DIR=$d/run XDG_CONFIG_HOME=$d/config HOME=$d/home PULSE_SERVER=unix:$d/run/pulse/native
export TVP_TEST_PIPEWIRE=1
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p -m 700 "$XDG_RUNTIME_DIR" && mkdir -p "$XDG_CONFIG_HOME" "$HOME"

pw= pulse=
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
trap 'stop "$pulse"; stop "$pw"; rm -rf "$d"' EXIT

startPulse() {
  pipewire-pulse >>"$d/pulse.log" 2>&1 &
  pulse=$!
  for _ in $(seq 200); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$pulse" 2>/dev/null || break
    sleep 0.05
  done
  echo "cable-pipewire: pipewire-pulse did not start:" >&2
  cat "$d/pipewire.log" "$d/pulse.log" >&2
  return 1
}

pipewire >"$d/pipewire.log" 2>&1 &
pw=$!
startPulse || exit 1
run() { bash "$(dirname "${BASH_SOURCE[0]}")/skip-status.sh" "$tests" --gtest_filter="$1"; }
run 'CablePipeWire.SetsUpTheCableAndKeepsIt'; first=$?
[ "$first" = 0 ] || [ "$first" = 77 ] || exit "$first"
stop "$pulse"; pulse=
startPulse || exit 1
run 'CablePipeWire.IsBackAfterARestart'; second=$?
[ "$second" = 0 ] && exit "$first"
exit "$second"
