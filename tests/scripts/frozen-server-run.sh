#!/usr/bin/env bash
# frozen-server-run.sh PROGRAM STANDIN: the program on the private X server and sound
# server this runs in (with-x.sh, with-pulse.sh with a steady tone as the microphone),
# started in the tray as a user's session starts it, while its sound server stops
# answering (SIGSTOP, as a hung server or a stuck Bluetooth device holds it):
# - the window still answers: a second start brings it up while the server is frozen;
# - once the server answers again, the voice is back on the cable within 15 s;
# - SIGTERM while the server is frozen and "Kabel einrichten" waits on it ends the
#   program cleanly within 1.5 s, with its settings saved.
# The other bounds are generous: only a program that waits on the frozen server fails;
# those times are printed, not judged.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd xwininfo:x11-utils xdotool parecord:pulseaudio-utils python3 ss:iproute2
program=$1 standin=$2
server=${TVP_SOUND_SERVER_PID:?runs under with-pulse.sh}

tmp=$(mktemp -d /tmp/tvp-frozen.XXXXXX)
pids=()
cleanup() {
  kill -CONT "$server" 2>/dev/null
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/wait-for.sh"
failures=0
check() {   # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
said() { grep -q -- "$1" "$2" 2>/dev/null; }
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }

# HOME and XDG_CONFIG_HOME are with-pulse.sh's private ones
data="$XDG_CONFIG_HOME/Tamsovox Pro"
log="$data/tamsovox.log"
settings="$data/Tamsovox Pro.settings"

window_id() {
  xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $1; exit }'
}
viewable() {
  local w; w=$(window_id)
  [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'
}
# The level of the tone on "CABLE Output" over a second (0 when it carries nothing).
cable_level() {
  local f=$tmp/cable.f32
  rm -f "$f"
  timeout 1.5 parecord --latency-msec=20 --device=cable_output --rate=48000 --channels=1 \
    --format=float32le --raw "$f" 2>/dev/null
  python3 -c '
import array, math, sys
a = array.array("f"); data = open(sys.argv[1], "rb").read(); a.frombytes(data[: len(data) // 4 * 4])
a = a[9600:]   # what the server had queued before
print("%.4f" % (math.sqrt(sum(x * x for x in a) / len(a)) if a else 0.0))' "$f"
}
voice_on_cable() { awk -v l="$(cable_level)" 'BEGIN { exit !(l > 0.01) }'; }

"$standin" --wm --tray > "$tmp/standin.out" 2>&1 &
pids+=($!)
wait_for 10 said ready "$tmp/standin.out"

"$program" --minimized > "$tmp/program.out" 2>&1 &
pid=$!
pids+=("$pid")
check "the tray icon docks" wait_for 60 said dock "$tmp/standin.out"
check "the voice reaches the cable" wait_for 30 voice_on_cable
echo "     level on the cable: $(cable_level)"

#==== the server freezes: the window answers ==========================================
kill -STOP "$server"
echo "     the sound server is stopped"
sleep 6   # the watchdog finds the devices silent after three ticks and reopens them
t0=$(now_ms)
"$program" > "$tmp/second.out" 2>&1 &
second=$!
pids+=("$second")
check "a second start ends by itself" wait_for 20 ended "$second"
check "and brings up the window while the server is frozen" wait_for 10 viewable
echo "     the window showed $(( $(now_ms) - t0 )) ms after the second start"
check "the log says the sound server does not answer" wait_for 10 said "Sound-Server antwortet nicht" "$log"

#==== it answers again: the voice comes back ==========================================
kill -CONT "$server"
t0=$(now_ms)
check "the voice is back on the cable within 15 s" wait_for 15 voice_on_cable
echo "     back $(( $(now_ms) - t0 )) ms after the server resumed"

#==== SIGTERM while "Kabel einrichten" waits on the frozen server ======================
# The virtual microphone page (the sidebar's sixth entry in the simple mode; entries
# every 44 px from y = 72) reads the default microphone as it comes up: on the frozen
# server that read runs out and is not tried again for 10 s, so the one connection the
# program makes after the click on "Kabel einrichten" is the cable's. The frozen server
# accepts none: each waits in its socket's queue, which only grows meanwhile.
kill -STOP "$server"
sleep 4
wid=$(window_id)
xdotool mousemove --window "$wid" 100 $((72 + 5 * 44 + 21)) click 1 mousemove 0 0
sleep 3
queued() { ss -xlnH src "${PULSE_SERVER#unix:}" | awk '{ print $3; exit }'; }
before=$(queued)
one_more() { [ "$(queued)" -gt "$before" ]; }
rm -f "$settings"   # what is there afterwards was written by the end
xdotool mousemove --window "$wid" 657 642 click 1 mousemove 0 0
if wait_for 5 one_more; then
  sleep 0.2   # the wait is surely under way: the deadline alone ends it 1.8 s from now
  t0=$(now_ms)
  kill -TERM "$pid"
  if wait_for 10 ended "$pid"; then
    wait "$pid"; rc=$?
    took=$(( $(now_ms) - t0 ))
    echo "     SIGTERM during the cable's creation ended the program after $took ms"
  else
    rc=timeout took=10000
    echo "     the program still ran 10 s after SIGTERM"
  fi
  check "SIGTERM ends the program with status 0 while the server is frozen" test "$rc" = 0
  # the program's own end takes a few hundred ms: 1.5 s leaves a loaded machine its room,
  # and the cable's wait, had the signal not ended it, would take 1.8 s alone
  check "within 1.5 s, though the cable's creation was waiting" test "$took" -lt 1500
else
  check "the click on \"Kabel einrichten\" makes the program connect to the server" false
  kill -TERM "$pid"
  wait_for 10 ended "$pid"
fi
check "the settings were saved" grep -q 'name="state"' "$settings"
check "the log ends with Beenden" test "$(tail -n 1 "$log")" = $'Beenden\r'
kill -CONT "$server"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the log and the program said:"
  tail -n 20 "$log" "$tmp/program.out"
  exit 1
fi
echo "all checks passed"
