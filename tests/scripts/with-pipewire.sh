#!/usr/bin/env bash
# with-pipewire.sh CMD... : runs CMD against a private, headless PipeWire session set up
# as a stock Debian desktop runs it (pipewire, wireplumber and pipewire-pulse on a
# private D-Bus session bus), with all state in a temp folder, stopped afterwards. No
# named ALSA devices exist here (ALSA programs would see only "default"), as on a
# desktop without pipewire-alsa's extra names.
# Devices: "CABLE Input", a float32 null sink (so quiet passages never round to exact
# zeros), with "CABLE Output", a proper source remapped from its monitor; "Test Mic",
# remapped from the monitor of a float32 mono null sink "mic_feed" that tests play
# into (paplay --device=mic_feed). "Test Mic" and "CABLE Input" are the defaults.
# TVP_PIPEWIRE_MIN_QUANTUM=N sets the graph's smallest quantum (samples at 48 kHz): a
# virtual machine that stalls 10-100 ms now and then makes PipeWire itself drop or
# zero-fill whole quanta at 256 samples, now and then still at 1024, not at 2048.
# CMD sees TVP_SOUND_SERVER=pipewire, PULSE_SERVER and pipewire-pulse's process id in
# TVP_SOUND_SERVER_PID. Exit status: CMD's.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd pipewire:pipewire-bin pw-cli:pipewire-bin pipewire-pulse:pipewire-bin wireplumber wpctl:wireplumber \
  dbus-daemon pactl:pulseaudio-utils
d=$(mktemp -d "${TMPDIR:-/tmp}/tvp-pipewire.XXXXXX") || exit 1
export HOME=$d/home XDG_RUNTIME_DIR=$d/run XDG_CONFIG_HOME=$d/home/.config \
       XDG_STATE_HOME=$d/home/.local/state XDG_DATA_HOME=$d/home/.local/share XDG_CACHE_HOME=$d/home/.cache
export PULSE_SERVER=unix:$d/run/pulse/native DBUS_SESSION_BUS_ADDRESS=unix:path=$d/run/bus
export TVP_SOUND_SERVER=pipewire
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_RUNTIME_PATH JACK_DEFAULT_SERVER TVP_TEST_PULSE
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/pulse" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
echo "autospawn = no" > "$XDG_CONFIG_HOME/pulse/client.conf"   # never start a real pulseaudio
# No Bluetooth: its monitor wants logind, which a machine without systemd (a container,
# a chroot) lacks, and WirePlumber then leaves the session at once.
mkdir -p "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
echo "bluez_monitor.enabled = false" > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/51-no-bluetooth.lua"
if [ -n "${TVP_PIPEWIRE_MIN_QUANTUM:-}" ]; then
  mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  max=$(( TVP_PIPEWIRE_MIN_QUANTUM > 2048 ? TVP_PIPEWIRE_MIN_QUANTUM : 2048 ))
  printf 'context.properties = {\n  default.clock.min-quantum = %d\n  default.clock.max-quantum = %d\n}\n' \
    "$TVP_PIPEWIRE_MIN_QUANTUM" "$max" > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/tvp-quantum.conf"
fi

pids=()
cleanup() {
  for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$d"
}
trap cleanup EXIT
waitfor() {   # waitfor TENTHS CMD...: true once CMD is
  local n=$1; shift
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
fail() {
  echo "with-pipewire: $1" >&2
  tail -n 20 "$d"/*.log >&2 2>/dev/null
  exit 1
}

dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$d/dbus.log" 2>&1 &
pids+=($!)
waitfor 100 test -S "$d/run/bus" || fail "dbus-daemon did not start"
pipewire >"$d/pipewire.log" 2>&1 &
pids+=($!)
waitfor 200 pw-cli info 0 || fail "pipewire did not start"
wireplumber >"$d/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$d/pipewire-pulse.log" 2>&1 &
pids+=($!)
export TVP_SOUND_SERVER_PID=$!   # the server the programs talk to (tests freeze it)
waitfor 200 sh -c 'wpctl status | grep -q WirePlumber' || fail "wireplumber did not connect"
waitfor 200 pactl info || fail "pipewire-pulse did not start"

# pipewire-pulse reads descriptions with spaces only in this quoting
pactl load-module module-null-sink sink_name=cable_input rate=48000 channels=2 format=float32le \
  "sink_properties='device.description=\"CABLE Input\"'" >/dev/null || fail "no cable"
pactl load-module module-remap-source source_name=cable_output master=cable_input.monitor \
  "source_properties='device.description=\"CABLE Output\"'" >/dev/null || fail "no cable output"
pactl load-module module-null-sink sink_name=mic_feed rate=48000 channels=1 format=float32le \
  "sink_properties='device.description=\"Mic Feed\"'" >/dev/null || fail "no microphone feed"
pactl load-module module-remap-source source_name=test_mic master=mic_feed.monitor channels=1 \
  "source_properties='device.description=\"Test Mic\"'" >/dev/null || fail "no microphone"
waitfor 100 sh -c 'pactl list short sources | grep -q "	test_mic	"' || fail "test_mic missing"
waitfor 100 sh -c 'pactl list short sources | grep -q "	cable_output	"' || fail "cable_output missing"
pactl set-default-sink cable_input
pactl set-default-source test_mic
"$@"
