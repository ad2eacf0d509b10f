#!/usr/bin/env bash
# idle-cost.sh PROGRAM CHAIN_COST [SECONDS]: what the running program costs beside its
# processing chain. Starts the program as a user does on a private X server (with-x.sh)
# with a private PulseAudio whose test microphone delivers a steady tone in real time
# (with-pulse.sh, TVP_PULSE_STEADY_MIC=1), processing that microphone into the virtual
# cable, and shows a page without meters: the settings page, picked in the sidebar with
# a mouse click as a user does (xdotool), the pointer then left outside the window.
# After a settling time it reads the program's CPU time from /proc/<pid>/stat over
# SECONDS (10 unless given) and prints its share of one core next to the chain's own
# cost for the same stretch of audio (CHAIN_COST, the chain_cost tool, run at the same
# time, so that both see the machine in the same state) and their ratio, the busiest
# threads and the sound server's share.
# The figures are printed, never judged: the script fails only when the program never
# gets to processing the microphone or the settings page does not come up.
# TVP_IDLE_DEVICE_TYPE names a device type to store in the settings before the start
# (else the program picks its own); with "JACK" a private JACK server (with-jack.sh,
# dummy driver) runs beside the sound server and the program processes its silent
# "system" input instead. With TVP_IDLE_PERF set to a file name, perf then records the
# program for another SECONDS into that file (call graphs, or what TVP_IDLE_PERF_ARGS
# asks for; read it with perf report -i FILE); with TVP_IDLE_PERF_STAT set to a list of
# perf events (e.g. probes on functions, perf probe -x PROGRAM ...), perf counts them
# for another SECONDS. With TVP_IDLE_SCREENSHOT set to a file name, a picture of the
# screen just before the measurement goes there (PNG).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1 chain_cost=$2 seconds=${3:-10}

# Outside the private servers: start them, then run once more inside them.
jack=0
[ "${TVP_IDLE_DEVICE_TYPE:-}" = JACK ] && jack=1
source "$here/need-cmd.sh"
need_cmd xwininfo:x11-utils xdotool import:imagemagick pactl:pulseaudio-utils pgrep:procps
[ "$jack" = 1 ] && need_cmd jack_lsp:jackd2
if [ "${TVP_IDLE_INSIDE:-0}" != 1 ]; then
  # a screen of a common size and depth: the window fits, and drawing costs what it does
  # on a desktop
  export TVP_XVFB_SCREEN=${TVP_XVFB_SCREEN:-1600x1000x24}
  servers=(bash "$here/with-pulse.sh")
  [ "$jack" = 1 ] && servers=(bash "$here/with-jack.sh" "${servers[@]}")
  TVP_IDLE_INSIDE=1 TVP_PULSE_STEADY_MIC=1 TVP_PULSE_MIC_TONE=1 exec "${servers[@]}" \
    bash "$here/with-x.sh" bash "${BASH_SOURCE[0]}" "$@"
fi

tmp=$(mktemp -d /tmp/tvp-idle.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

hz=$(getconf CLK_TCK)
# utime + stime of a process or thread, in clock ticks (fields 14 and 15; the name in
# field 2 may hold spaces, so count from after its closing bracket)
ticks() { sed 's/^.*) //' "$1" 2>/dev/null | awk '{ print $12 + $13 }'; }
now_ns() { date +%s%N; }
source "$(dirname "${BASH_SOURCE[0]}")/wait-for.sh"
window_id() {
  xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $1; exit }'
}
window_shows() { [ -n "$(window_id)" ]; }
# colour of one pixel of the window, as #RRGGBB
pixel() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1; }
# The program records from the test microphone (a stream on the source "test_mic"), or
# under JACK from the server's capture ports.
recording() {
  local mic
  if [ "$jack" = 1 ]; then
    jack_lsp -c system:capture_1 2>/dev/null | grep -q '^ '
    return
  fi
  mic=$(pactl list short sources | awk '$2 == "test_mic" { print $1 }')
  [ -n "$mic" ] && pactl list short source-outputs | awk -v s="$mic" '$2 == s { f = 1 } END { exit !f }'
}

data="$XDG_CONFIG_HOME/Tamsovox Pro"
mkdir -p "$data"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<PROPERTIES>'
  if [ "$jack" = 1 ]; then mic=system; else mic="Test Mic"; fi
  echo "  <VALUE name=\"inputDevice\" val=\"$mic\"/>"
  [ -n "${TVP_IDLE_DEVICE_TYPE:-}" ] && echo "  <VALUE name=\"deviceType\" val=\"$TVP_IDLE_DEVICE_TYPE\"/>"
  echo '</PROPERTIES>'
} > "$data/Tamsovox Pro.settings"

"$program" > "$tmp/program.out" 2>&1 &
pid=$!
disown "$pid"   # its end by the clean-up is no news
if ! wait_for 60 window_shows || ! wait_for 20 recording; then
  echo "FAIL the program did not get to processing the microphone; it said:"
  tail -n 20 "$tmp/program.out" "$data/tamsovox.log" 2>/dev/null
  exit 1
fi

# The settings page, the sidebar's seventh entry in the simple mode (entries 42 px high
# every 44 px from y = 72). Shown, its entry carries the accent bar at its left edge.
wid=$(window_id)
entry_x=100 entry_y=$((72 + 6 * 44 + 21)) accent='#8B7CFF'
settings_shown() { [ "$(pixel 9 "$entry_y")" = "$accent" ]; }
# (a click that comes before the window takes input is lost: clicked again after a while)
shown=0
for _ in 1 2 3 4; do
  xdotool mousemove --window "$wid" "$entry_x" "$entry_y" click 1 mousemove 0 0
  wait_for 5 settings_shown && { shown=1; break; }
done
if [ "$shown" != 1 ]; then
  echo "FAIL the settings page did not come up after clicks on its sidebar entry"
  [ -n "${TVP_IDLE_SCREENSHOT:-}" ] && import -window root "$TVP_IDLE_SCREENSHOT"
  exit 1
fi
sleep 3   # past the start-up's own work
[ -n "${TVP_IDLE_SCREENSHOT:-}" ] && import -window root "$TVP_IDLE_SCREENSHOT"

# the private server (with-pulse.sh keeps its configuration beside the runtime folder)
server=$(pgrep -n -f -- "${XDG_RUNTIME_DIR%/run}/server.pa" || true)
# and the private JACK server, known by the name with-jack.sh gave it
jackd=
if [ "$jack" = 1 ]; then
  for p in $(pgrep -x jackd); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER" && jackd=$p
  done
fi
# context switches of a thread: how often it went to sleep and woke again
switches() { awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$1/status" 2>/dev/null; }

# the chain on what the program gets: the tone, or the dummy JACK driver's silence; its
# paced run (after a fraction of a second back to back) spans the program's measurement
if [ "$jack" = 1 ]; then amplitude=0; else amplitude=0.5; fi
"$chain_cost" "$seconds" 48000 256 "$amplitude" > "$tmp/chain" &
chain_pid=$!

declare -A cpu0 sw0
for t in /proc/$pid/task/*; do
  cpu0[${t##*/}]=$(ticks "$t/stat")
  sw0[${t##*/}]=$(switches "$t")
done
p0=$(ticks /proc/$pid/stat)
s0=$( [ -n "$server" ] && ticks /proc/$server/stat || echo 0)
j0=$( [ -n "$jackd" ] && ticks /proc/$jackd/stat || echo 0)
t0=$(now_ns)
sleep "$seconds"
p1=$(ticks /proc/$pid/stat)
s1=$( [ -n "$server" ] && ticks /proc/$server/stat || echo 0)
j1=$( [ -n "$jackd" ] && ticks /proc/$jackd/stat || echo 0)
t1=$(now_ns)
# per thread: cpu ticks, context switches, id and name
threads=$(for t in /proc/$pid/task/*; do
  id=${t##*/}
  name=$(cat "$t/comm" 2>/dev/null)
  [ "$id" = "$pid" ] && name="$name (message thread)"
  printf '%s\t%s\t%s\t%s\n' "$(( $(ticks "$t/stat") - ${cpu0[$id]:-0} ))" \
    "$(( $(switches "$t") - ${sw0[$id]:-0} ))" "$id" "$name"
done | sort -rn)

# (a stream the watchdog is just reopening counts as recording)
if ! wait_for 5 recording; then
  echo "FAIL the program stopped recording from the microphone during the measurement"
  exit 1
fi

input="${TVP_IDLE_DEVICE_TYPE:-the program picks the device type}, tone amplitude $amplitude"
wait "$chain_pid"
read -r chain_cpu paced_cpu chain_audio paced_thread < "$tmp/chain"
# other work on the machine makes every figure here larger: say how much there was
read -r load _ < /proc/loadavg
awk -v p="$((p1 - p0))" -v s="$((s1 - s0))" -v j="$((j1 - j0))" -v jack="$jack" -v hz="$hz" -v wall_ns="$((t1 - t0))" \
    -v chain="$chain_cpu" -v paced="$paced_cpu" -v audio="$chain_audio" -v paced_thread="$paced_thread" -v threads="$threads" -v input="$input" -v load="$load" -v cores="$(nproc)" '
function share(x) { return x / audio * 100 }
BEGIN {
  wall = wall_ns / 1e9
  program = p / hz / wall * 100
  printf "measured over %.1f s of a steady microphone (%s), window on the settings page\n", wall, input
  printf "program:                   %6.2f %% of one core\n", program
  printf "chain, back to back:       %6.2f %% of one core (chain_cost, %g s of audio, caches warm)\n", share(chain), audio
  printf "chain, at the device pace: %6.2f %% of one core (a block each 5.3 ms, asleep between)\n", share(paced)
  printf "waking for every block:    %6.2f %% of one core (the paced run beside its processing: what a thread\n", share(paced_thread - paced)
  printf "                           that sleeps and wakes for every block costs here, beyond its work)\n"
  printf "ratio program / chain:     %6.2f back to back, %.2f at the device pace\n",
         (chain > 0 ? program / share(chain) : 0), (paced > 0 ? program / share(paced) : 0)
  printf "                           %6.2f against the paced run with its waking\n",
         (paced_thread > 0 ? program / share(paced_thread) : 0)
  printf "machine load:              %6.2f (one-minute load average on %d cores)\n", load, cores
  printf "sound server:              %6.2f %% of one core (not in the ratio)\n", s / hz / wall * 100
  if (jack)
    printf "JACK server:               %6.2f %% of one core (not in the ratio)\n", j / hz / wall * 100
  print "threads: % of one core, wake-ups per second, id, name"
  n = split(threads, line, "\n")
  for (i = 1; i <= n; ++i)
    if (split(line[i], f, "\t") == 4 && (f[1] > 0 || f[2] > 0)) {
      printf "  %6.2f %6.0f  %s %s\n", f[1] / hz / wall * 100, f[2] / wall, f[3], f[4]
      wakes += f[2]
    }
  printf "wake-ups of all threads:   %6.0f per second\n", wakes / wall
}'
if [ -n "${TVP_IDLE_PERF:-}" ]; then
  perf record -q ${TVP_IDLE_PERF_ARGS:--F 2000 -g} -p "$pid" -o "$TVP_IDLE_PERF" -- sleep "$seconds" >/dev/null 2>&1 \
    && echo "perf profile of another $seconds s: $TVP_IDLE_PERF"
fi
if [ -n "${TVP_IDLE_PERF_STAT:-}" ]; then
  echo "perf counts over another $seconds s:"
  perf stat -x, -e "$TVP_IDLE_PERF_STAT" -p "$pid" -- sleep "$seconds" 2>&1 >/dev/null \
    | awk -F, -v s="$seconds" 'NF > 2 { printf "  %8.1f per second  %s\n", $1 / s, $3 }'
fi
echo "sound-server clients:"
pactl list clients 2>/dev/null | awk -F' = ' '/application.name/ { gsub(/"/, "", $2); print "  " $2 }'
