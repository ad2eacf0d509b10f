#!/usr/bin/env bash
# starts.sh COUNT [--speech] [--load] [--seconds S] [--stall-at "S S"] [--shots "S S"]
#           [--pipewire] [--out DIR]
# Starts the program COUNT times as a new user would, each time on a fresh private
# PulseAudio session as the delivery tests set one up ("Test Mic", the cable) and a
# private X server, and tells what the first minute looked like on the virtual cable:
# the dry queues the program logged (with the time after the start and the reserve it
# then held), and a picture of the header's status line ("… → virtuelles Mikrofon (N ms)")
# 20 s and 60 s after the start. The pictures of all starts are put together in
# DIR/status-20s.png and DIR/status-60s.png, to be read beside what scripts/soak.sh shows
# the same build settling at.
#   --speech     a talker's phrases play into the microphone from before the start
#                (else it stays silent)
#   --load       every processor busy (stress-ng --cpu $(nproc)) for the whole run
#   --seconds S  how long each start runs (default 65)
#   --stall-at "S S"  the whole program stands still for 150 ms (SIGSTOP, SIGCONT) at
#                each of these seconds after its start
#   --shots "S S"  the seconds after the start at which the pictures are taken (default
#                "20 60"; DIR/status-Ss.png each)
#   --pipewire   on a private PipeWire session instead of PulseAudio
# Each start also keeps what the cable met (TVP_RESERVE_TIMELINE) in DIR/timeline-I.txt,
# and tells the delay held there at each picture's time.
# Needs a build (scripts/build.sh), Xvfb, ImageMagick and python3. Not part of
# scripts/test.sh: what it shows depends on the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}
program=$build/desktop/TamsovoxPro

usage() { echo "usage: starts.sh COUNT [--speech] [--load] [--seconds S] [--stall-at \"S S\"] [--shots \"S S\"] [--pipewire] [--out DIR]" >&2; exit 2; }
[ $# -ge 1 ] && [[ "$1" =~ ^[0-9]+$ ]] || usage
count=$1; shift
speech=0 load=0 seconds=65 out= stallAt= shotTimes="20 60" server=pulse
while [ $# -gt 0 ]; do
  case "$1" in
    --speech) speech=1 ;;
    --load) load=1 ;;
    --seconds) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 21 ] || usage; seconds=$2; shift ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift ;;
    --stall-at) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9\ ]+$ ]] || usage; stallAt=$2; shift ;;
    --shots) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9\ ]+$ ]] || usage; shotTimes=$2; shift ;;
    --pipewire) server=pipewire ;;
    *) usage ;;
  esac
  shift
done
[ -x "$program" ] || { echo "starts.sh: $program missing (run scripts/build.sh)" >&2; exit 1; }
for tool in xvfb-run import convert montage python3; do
  command -v "$tool" >/dev/null || { echo "starts.sh: $tool missing" >&2; exit 1; }
done
if [ "$load" = 1 ] && ! command -v stress-ng >/dev/null; then
  echo "starts.sh: installing stress-ng" >&2
  apt-get install -y stress-ng >/dev/null || { echo "starts.sh: stress-ng could not be installed" >&2; exit 1; }
fi
out=${out:-$(mktemp -d /tmp/tvp-starts.XXXXXX)}
mkdir -p "$out"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# A talker's phrases (voiced, 0.2-1.2 s, 0.1-0.6 s apart, over a -60 dBFS floor), as the
# delivery tests play them, long enough for the whole run.
signal=$out/speech.f32
if [ "$speech" = 1 ] && [ ! -s "$signal" ]; then
  python3 - "$signal" "$((seconds + 10))" <<'PY'
import math, random, struct, sys
path, seconds = sys.argv[1], float(sys.argv[2])
rate = 48000
rnd = random.Random(20261212)
n = int(seconds * rate)
x = [0.0] * n
phase = shape = 0.0
start = int(0.8 * rate)
while start < n:
    length = int((0.2 + rnd.random()) * rate)
    pitch = 100.0 + 150.0 * rnd.random()
    glide = (rnd.random() - 0.5) * 0.6
    level = 0.05 + 0.35 * rnd.random()
    for i in range(min(length, n - start)):
        t = i / length
        phase += 2.0 * math.pi * pitch * (1.0 + glide * t) / rate
        shape = 0.998 * shape + 0.002 * abs(rnd.gauss(0.0, 1.0)) * 3.0
        v = sum(math.sin(h * phase) / h for h in range(1, 7))
        x[start + i] = level * math.sin(math.pi * t) * shape * v
    start += length + int((0.1 + 0.5 * rnd.random()) * rate)
with open(path, "wb") as f:
    f.write(struct.pack("<%df" % n, *(v + 0.001 * rnd.gauss(0.0, 1.0) for v in x)))
PY
fi

echo "[ starts   ] $(date -u +%H:%M:%S) $count starts of $seconds s, microphone $([ "$speech" = 1 ] && echo speech || echo silent), load $([ "$load" = 1 ] && echo "stress-ng --cpu $(nproc)" || echo none); load average $(cut -d' ' -f1-3 /proc/loadavg); pictures in $out"
if [ "$load" = 1 ]; then
  stress-ng --cpu "$(nproc)" --quiet &
  pids+=($!)
  sleep 5
fi

# One start, run inside with-x.sh and with-pulse.sh: prints one line per dry queue logged
# and "start I: N dry queues in the first minute".
one_start=$(cat <<'ONE'
set -u
i=$1 program=$2 out=$3 seconds=$4 signal=$5 stallAt=$6 shots=$7
log="$XDG_CONFIG_HOME/Tamsovox Pro/tamsovox.log"
if [ -n "$signal" ]; then
  paplay --raw --device=mic_feed --rate=48000 --channels=1 --format=float32le "$signal" &
  feed=$!
  sleep 1
fi
t0=$(date +%s%N)
rm -f "$out/timeline-$i.txt"
TVP_RESERVE_TIMELINE="$out/timeline-$i.txt" "$program" > "$out/program-$i.out" 2>&1 &
pid=$!
for at in $stallAt; do
  (sleep "$at"; kill -STOP "$pid"; sleep 0.15; kill -CONT "$pid") &
done
elapsed() { echo $(( ($(date +%s%N) - t0) / 1000000 )); }
# The header's status line, the dashboard's latency tile and its tile of dry queues, cut
# from the window where the program draws them, beside the start's number.
shot() {
  local at
  at=$(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $NF; exit }')
  [[ "$at" =~ ^\+([0-9]+)\+([0-9]+)$ ]] || return 0
  local x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]}
  import -window root "$out/screen-$i-$1.png" 2>/dev/null || return 0
  convert "$out/screen-$i-$1.png" \
    \( -clone 0 -crop 600x40+$((x + 240))+$((y + 8)) +repage \) \
    \( -clone 0 -crop 510x72+$((x + 257))+$((y + 501)) +repage \) \
    \( -clone 0 -crop 510x72+$((x + 779))+$((y + 667)) +repage \) \
    -delete 0 -background black +append \
    -gravity west -splice 70x0 -fill white -pointsize 20 -annotate +8+0 "$i/$1" \
    "$out/start-$i-$1.png" 2>/dev/null || true
  rm -f "$out/screen-$i-$1.png"
}
said=0 dry=0 firstMinute=0 taken=""
while [ "$(elapsed)" -lt $((seconds * 1000)) ]; do
  sleep 0.25
  ms=$(elapsed)
  for at in $shots; do
    if [[ " $taken " != *" $at "* ]] && [ "$ms" -ge $((at * 1000)) ]; then shot "${at}s"; taken="$taken $at"; fi
  done
  [ -f "$log" ] || continue
  # the program says each time the cable ran dry (at most once in ten seconds, with the count since)
  lines=$(grep -a '^Aussetzer am virtuellen Kabel: ' "$log" | tr -d '\r' || true)
  k=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    k=$((k + 1))
    [ "$k" -gt "$said" ] || continue
    said=$k
    n=$(sed -n 's/^Aussetzer am virtuellen Kabel: \([0-9]*\)× leergelaufen.*/\1/p' <<<"$line")
    dry=$((dry + ${n:-0}))
    # (logged up to ten seconds after it happened)
    [ "$ms" -le 70000 ] && firstMinute=$((firstMinute + ${n:-0}))
    echo "           start $i at $(awk -v m="$ms" 'BEGIN { printf "%.1f", m / 1000 }') s: $line"
  done <<<"$lines"
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$signal" ] && kill "$feed" 2>/dev/null
echo "[ start    ] $i: $firstMinute dry queues logged by 70 s ($dry in all); load average $(cut -d' ' -f1-3 /proc/loadavg)"
# the delay the cable held at each picture's time, from its timeline
if [ -s "$out/timeline-$i.txt" ]; then
  awk -v shots="$shots" '
    $2 == "b" && t0 == "" { t0 = $1 }
    $2 == "g" && t0 != "" { t = $1 - t0; held[++n] = $4; at[n] = t }
    $2 == "d" && t0 != "" { dry = dry sprintf(" %.1f", $1 - t0) }
    END {
      k = split(shots, s, " ")
      line = ""
      for (j = 1; j <= k; ++j) {
        best = ""
        for (m = 1; m <= n; ++m) if (at[m] <= s[j]) best = held[m]
        line = line sprintf(" %s s: %.1f ms;", s[j], best * 1000)
      }
      printf "[ held     ] %s: delay held at the cable%s dry queues at (s):%s\n", i, line, dry
    }' i="$i" "$out/timeline-$i.txt"
fi
ONE
)

for i in $(seq 1 "$count"); do
  TVP_XVFB_SCREEN=1600x1000x24 TVP_PULSE_STEADY_MIC=1 \
    bash "$root/tests/scripts/with-x.sh" bash "$root/tests/scripts/with-$server.sh" \
    bash -c "$one_start" one-start "$i" "$program" "$out" "$seconds" "$([ "$speech" = 1 ] && echo "$signal")" \
    "$stallAt" "$shotTimes" || true
done

for at in $shotTimes; do
  at=${at}s
  shots=()
  for i in $(seq 1 "$count"); do [ -f "$out/start-$i-$at.png" ] && shots+=("$out/start-$i-$at.png"); done
  [ ${#shots[@]} -gt 0 ] && montage "${shots[@]}" -tile 1x -geometry +0+2 "$out/status-$at.png" 2>/dev/null || true
done
echo "[ starts   ] $(date -u +%H:%M:%S) done; the status lines: $(for at in $shotTimes; do printf '%s ' "$out/status-${at}s.png"; done)"
