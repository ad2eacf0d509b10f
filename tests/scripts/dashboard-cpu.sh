#!/usr/bin/env bash
# dashboard-cpu.sh PROGRAM: starts the program on the private X server and sound
# server this runs in (with-x.sh, with-pulse.sh with a steady microphone), leaves it
# on its first page, the dashboard, while it processes the microphone, and prints the
# share of one core it used over ten seconds. A measurement: it is printed, never
# judged (target: under 10 %). Exits 0 unless the program could not be started.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd xwininfo:x11-utils pactl:pulseaudio-utils
program=$1
tmp=$(mktemp -d /tmp/tvp-cpu.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# HOME and XDG_CONFIG_HOME are with-pulse.sh's private ones: the ALSA set-up there
# names the server's microphone and cable

window_viewable() {
  local w
  w=$(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $1; exit }')
  [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'
}
# user + system time of the process (or of its message thread) in clock ticks
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ui_ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat"; }

"$program" > "$tmp/program.out" 2>&1 &
pid=$!
for _ in $(seq 600); do window_viewable && break; sleep 0.05; done
if ! window_viewable; then
  echo "the program's window did not show; it said:"
  tail -n 20 "$tmp/program.out"
  exit 1
fi
sleep 3   # the devices open and the first page settles

echo "recording streams on the sound server: $(pactl list short source-outputs 2>/dev/null | wc -l)"
hz=$(getconf CLK_TCK)
t0=$(date +%s%N) c0=$(cpu_ticks "$pid") u0=$(ui_ticks "$pid")
sleep 10
t1=$(date +%s%N) c1=$(cpu_ticks "$pid") u1=$(ui_ticks "$pid")
awk -v c="$((c1 - c0))" -v u="$((u1 - u0))" -v hz="$hz" -v ns="$((t1 - t0))" 'BEGIN {
  s = ns / 1e9
  printf "dashboard visible, steady microphone: %.1f %% of one core over %.1f s (target: under 10 %%)\n",
         100.0 * c / hz / s, s
  printf "  of which the message thread (page ticks and drawing): %.1f %%; the audio threads the rest\n",
         100.0 * u / hz / s }'

kill -TERM "$pid"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
pid=
exit 0
