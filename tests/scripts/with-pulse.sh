#!/usr/bin/env bash
# with-pulse.sh CMD... : runs CMD against a private, user-mode PulseAudio that
# lives in a temp folder and is stopped afterwards. The server has an output
# "cable_input" described "CABLE Input" (float32, so quiet passages never round to
# exact zeros), a source "cable_output" described "CABLE Output" remapped from its
# monitor, and a 440 Hz source "test_mic" described "Test Mic", which is the default.
# ALSA (and so JUCE's "ALSA" device type) reaches the three as PCMs of type pulse with
# the same descriptions, through an asoundrc in the private XDG config folder.
# CMD sees TVP_TEST_PULSE=1, TVP_SOUND_SERVER=pulseaudio and the server's process id in
# TVP_SOUND_SERVER_PID (tests that freeze it send it SIGSTOP and SIGCONT).
# The sine source hands out its tone in two-second bursts. With TVP_PULSE_STEADY_MIC=1
# "test_mic" is instead the remapped monitor of a float32 mono null sink "mic_feed"
# that tests play into (paplay --device=mic_feed), so it delivers in real time like a
# microphone (the end-to-end tests need that; it adds the source "mic_feed.monitor");
# with TVP_PULSE_MIC_TONE=1 as well, a 440 Hz sine plays into it.
# With TVP_PULSE_NO_CABLE=1 the server starts without the cable (output and source),
# as on a desktop where it has not been set up yet.
# Works as root too (-n -F and no daemonizing). Exit status: CMD's.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd pulseaudio pactl:pulseaudio-utils
d=$(mktemp -d "${TMPDIR:-/tmp}/tvp-pulse.XXXXXX") || exit 1
export XDG_RUNTIME_DIR=$d/run XDG_CONFIG_HOME=$d/config HOME=$d/home PULSE_SERVER=unix:$d/native
export TVP_TEST_PULSE=1 TVP_SOUND_SERVER=pulseaudio
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p -m 700 "$XDG_RUNTIME_DIR" && mkdir -p "$XDG_CONFIG_HOME/alsa" "$HOME"
cat > "$XDG_CONFIG_HOME/alsa/asoundrc" <<'ALSA'
pcm.cable_input  { type pulse; device cable_input;  hint { show on; description "CABLE Input" } }
pcm.cable_output { type pulse; device cable_output; hint { show on; description "CABLE Output" } }
pcm.test_mic     { type pulse; device test_mic;     hint { show on; description "Test Mic" } }
ALSA
if [ "${TVP_PULSE_STEADY_MIC:-0}" = 1 ]; then
  mic='load-module module-null-sink sink_name=mic_feed rate=48000 channels=1 format=float32le sink_properties=device.description="Mic\ Feed"
load-module module-remap-source source_name=test_mic master=mic_feed.monitor source_properties=device.description="Test\ Mic"'
  # TVP_PULSE_MIC_TONE=1: a 440 Hz sine plays into the feed, for tests that only need a steady voice
  [ "${TVP_PULSE_MIC_TONE:-0}" = 1 ] && mic="$mic
load-module module-sine sink=mic_feed frequency=440"
else
  mic='load-module module-sine-source source_name=test_mic rate=48000 frequency=440
update-source-proplist test_mic device.description="Test\ Mic"'
fi
cable='load-module module-null-sink sink_name=cable_input rate=48000 channels=2 format=float32le sink_properties=device.description="CABLE\ Input"
load-module module-remap-source source_name=cable_output master=cable_input.monitor source_properties=device.description="CABLE\ Output"'
cableDefault='set-default-sink cable_input'
[ "${TVP_PULSE_NO_CABLE:-0}" = 1 ] && cable= cableDefault=
cat > "$d/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$d/native
$cable
$mic
$cableDefault
set-default-source test_mic
PA
pulseaudio -n -F "$d/server.pa" --daemonize=no --realtime=yes --high-priority=yes --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no --log-target=file:"$d/pulse.log" </dev/null >/dev/null 2>&1 &
server=$!
export TVP_SOUND_SERVER_PID=$server
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$d"' EXIT
up=0
for _ in $(seq 200); do
  if pactl info >/dev/null 2>&1; then up=1; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ "$up" != 1 ]; then
  echo "with-pulse.sh: pulseaudio did not start:" >&2
  cat "$d/pulse.log" >&2
  exit 1
fi
"$@"
