#!/usr/bin/env bash
# program-run.sh PROGRAM STANDIN OUTDIR: starts the program as a user does, on the
# private X server this runs on (see with-x.sh), in a temporary home without sound
# devices, and checks what a user would see: the window, the log, a second start that
# ends at once and brings the first to the front, a clean end on SIGTERM or SIGINT with
# the settings saved; once on a bare X server, once beside a window manager without a
# notification area and once with both (STANDIN plays that desktop); then with clients
# on the socket that never send, with a folder where the socket belongs, and with its
# settings file cut short; last, SIGTERM while a server holds the update check with a
# body it sends slowly, which must neither wait nor lose the settings. Pictures of the
# main window and of the message about the
# settings go to OUTDIR/main-window.png and OUTDIR/unreadable-settings.png.
# The waits have generous bounds: only a program that never gets there fails; the
# times measured are printed, not judged.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd xwininfo:x11-utils import:imagemagick identify:imagemagick xlogo:x11-apps
program=$1 standin=$2 out=$3

tmp=$(mktemp -d /tmp/tvp-program.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# no sound server is started on the program's behalf: it finds no devices at all
printf 'autospawn = no\n' > "$tmp/pulse-client.conf"
export PULSE_CLIENTCONFIG=$tmp/pulse-client.conf
unset PULSE_SERVER JACK_DEFAULT_SERVER

data="$XDG_CONFIG_HOME/Tamsovox Pro"
log="$data/tamsovox.log"
settings="$data/Tamsovox Pro.settings"

failures=0
check() {   # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
source "$(dirname "${BASH_SOURCE[0]}")/wait-for.sh"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The main window: the top-level window named exactly "Tamsovox Pro" (0 when none).
window_id() {
  xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $1; exit }'
}
map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ { print $2 }'; }
viewable() { local w; w=$(window_id); [ -n "$w" ] && [ "$(map_state "$w")" = IsViewable ]; }
unmapped() { local w; w=$(window_id); [ -n "$w" ] && [ "$(map_state "$w")" = IsUnMapped ]; }
count_windows() { xwininfo -root -children 2>/dev/null | grep -c '^ *0x[0-9a-f]* "Tamsovox Pro'; }
# true when window $1 lies above window $2 (xwininfo lists the top one first)
above() {
  xwininfo -root -children | awk -v a="$1" -v b="$2" '$1 == a { ia = NR } $1 == b { ib = NR }
    END { exit !(ia > 0 && ib > 0 && ia < ib) }'
}
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
count_in_log() { grep -c -- "$1" "$log" 2>/dev/null || true; }
said() { grep -q -- "$1" "$2" 2>/dev/null; }

start_program() {   # start_program NAME ARGS...: sets $pid
  local name=$1; shift
  "$program" "$@" > "$tmp/$name.out" 2>&1 &
  pid=$!
  pids+=("$pid")
}

start_standin() {   # start_standin NAME ARGS...: sets $standin_pid and $standin_out
  local name=$1; shift
  standin_out=$tmp/standin-$name.out
  "$standin" "$@" > "$standin_out" 2>&1 &
  standin_pid=$!
  pids+=("$standin_pid")
  wait_for 10 said ready "$standin_out"
}

stop_standin() {
  kill "$standin_pid" 2>/dev/null
  wait "$standin_pid" 2>/dev/null
}

# A second start: prints how long it took and leaves its exit status in $second_rc.
second_start() {
  local t0 p
  t0=$(now_ms)
  "$program" "$@" > "$tmp/second.out" 2>&1 &
  p=$!
  pids+=("$p")
  if wait_for 20 ended "$p"; then
    wait "$p"; second_rc=$?
    echo "     the second start ended after $(( $(now_ms) - t0 )) ms"
  else
    second_rc=timeout
    echo "     the second start was still running after 20 s"
  fi
}

# Ends the program with a signal; leaves its exit status in $quit_rc and the time it
# took in $quit_ms.
quit_with() {
  local t0
  t0=$(now_ms)
  kill -s "$1" "$pid"
  if wait_for 30 ended "$pid"; then
    wait "$pid"; quit_rc=$?
    quit_ms=$(( $(now_ms) - t0 ))
    echo "     $1 ended the program after $quit_ms ms"
  else
    quit_rc=timeout quit_ms=30000
    kill -9 "$pid" 2>/dev/null   # the next run starts on its own
    wait "$pid" 2>/dev/null
  fi
}

# hog_socket PATH COUNT: COUNT clients that connect and never send a byte; each one
# hung up on comes straight back. Prints "held" once all are connected. Run in the
# background only: the exec makes the job's pid perl's, so that killing it ends perl.
hog_socket() {
  exec perl -MIO::Socket::UNIX -e '
    my ($path, $count) = @ARGV; $| = 1; my @c; my $held;
    while (1) {
      for my $i (0 .. $count - 1) {
        if ($c[$i]) {
          my $r = sysread($c[$i], my $b, 1);
          undef $c[$i] if defined $r || !$!{EAGAIN};
        }
        if (!$c[$i]) {
          $c[$i] = IO::Socket::UNIX->new(Type => SOCK_STREAM, Peer => $path);
          $c[$i]->blocking(0) if $c[$i];
        }
      }
      if (!$held && !grep { !$_ } @c) { print "held\n"; $held = 1 }
      select(undef, undef, undef, 0.05);
    }' "$@"
}

#==== 1. A bare X server: start, log, picture, second start, SIGTERM ==================
echo "== bare X server"
# an old log of about 2 MiB, which the start cuts to its last 512 KiB
mkdir -p "$data"
awk 'BEGIN { for (i = 1; i <= 33000; i++)
               printf "alte Zeile %06d ..............................................\r\n", i }' > "$log"
old_size=$(stat -c %s "$log")

start_program first
check "the window shows" wait_for 60 viewable
wid=$(window_id)
check "the log has its start line" wait_for 10 grep -q "^Start: " "$log"

size=$(stat -c %s "$log")
echo "     log: $old_size bytes before the start, $size after"
check "the old log is cut to its last 512 KiB" test "$size" -le $((524288 + 512))
check "the cut keeps the newest lines" grep -q "^alte Zeile 033000 " "$log"
check "the cut drops the oldest lines" test "$(count_in_log '^alte Zeile 000001 ')" -eq 0
check "the cut starts at a line break" test "$(sed -n 2p "$log" | grep -c '^alte Zeile [0-9]\{6\} \.*'$'\r''$')" -eq 1
check "banner of 58 asterisks" grep -q "^\*\{58\}"$'\r''$' "$log"
check "welcome text with the version" grep -q "^Tamsovox Pro 1\.0\.1"$'\r''$' "$log"
check "the start time" grep -q "^Log started: " "$log"
check "the operating system as JUCE names it" grep -q "^Start: Linux"$'\r''$' "$log"
check "every line ends with CR LF" test "$(grep -c $'\r$' "$log")" -eq "$(wc -l < "$log")"
check "the header comes after the old lines" \
  awk '/^alte Zeile 033000 / { old = NR } /^Log started: / { started = NR } END { exit !(old && started > old) }' "$log"

sleep 1   # the header's status line comes with the timer's tenth tick
mkdir -p "$out"
rm -f "$out/main-window.png"
check "a picture of the main window" import -window "$wid" "$out/main-window.png"
check "the picture is 1320 x 860" test "$(identify -format '%wx%h' "$out/main-window.png" 2>/dev/null)" = 1320x860

second_start --updated
check "the second start ends by itself, successfully" test "$second_rc" = 0
check "the first instance runs on" alive "$pid"
check "the second start wrote no log" test "$(count_in_log '^Log started: ')" -eq 1
check "the second start showed nothing (its --updated is ignored)" test "$(count_windows)" -eq 1

quit_with TERM
check "SIGTERM ends the program cleanly" test "$quit_rc" = 0
check "the log ends with Beenden" test "$(tail -n 1 "$log")" = $'Beenden\r'
check "the settings keep the window's place" grep -q 'name="windowState"' "$settings"
check "the settings keep the parameters" grep -q 'name="state"' "$settings"
check "no socket is left behind" test ! -e "$XDG_RUNTIME_DIR/tamsovox-pro.sock"

#==== 2. A window manager without a notification area: --minimized minimises ==========
echo "== window manager, no notification area"
start_standin wm --wm
start_program minimised --minimized
check "the window is minimised, not hidden" wait_for 60 said iconified "$standin_out"
wid=$(window_id)
check "it is the main window that was minimised" said "iconified $wid" "$standin_out"
xlogo -geometry 300x200+100+100 > /dev/null 2>&1 &
logo=$!
pids+=("$logo")
wait_for 10 said "mapped" "$standin_out"
sleep 0.5
logo_wid=$(xwininfo -root -children | awk '/"xlogo"/ { print $1; exit }')
check "another window lies in front before the second start" above "$logo_wid" "$wid"

second_start
check "the second start ends by itself" test "$second_rc" = 0
check "the first instance asks to be activated" wait_for 10 said "activated $wid" "$standin_out"
check "its window shows again" wait_for 10 viewable
check "and lies in front of the other window" wait_for 10 above "$wid" "$logo_wid"
kill "$logo" 2>/dev/null

quit_with INT
check "SIGINT ends the program cleanly" test "$quit_rc" = 0
check "Beenden once per run" test "$(count_in_log '^Beenden')" -eq 2
stop_standin

#==== 3. A desktop with a notification area: --minimized starts in the tray ===========
echo "== window manager and notification area"
start_standin tray --wm --tray
start_program tray --minimized
check "the tray icon docks" wait_for 60 said dock "$standin_out"
check "the window stays hidden" wait_for 10 unmapped
check "nothing was minimised" test "$(grep -c iconified "$standin_out")" -eq 0
wid=$(window_id)

second_start --minimized
check "the second start ends by itself" test "$second_rc" = 0
check "the window shows" wait_for 10 viewable
check "and is activated" said "activated $wid" "$standin_out"

quit_with TERM
check "SIGTERM ends the program cleanly" test "$quit_rc" = 0
check "Beenden once per run" test "$(count_in_log '^Beenden')" -eq 3
stop_standin

#==== 4. Clients on the socket that never send: the window and SIGTERM do not wait ====
echo "== silent clients on the socket"
sock=$XDG_RUNTIME_DIR/tamsovox-pro.sock
start_standin hogged --wm --tray
start_program hogged --minimized
check "the tray icon docks" wait_for 60 said dock "$standin_out"
hog_socket "$sock" 6 > "$tmp/hog.out" 2>&1 &
hog=$!
pids+=("$hog")
check "six silent clients hold connections" wait_for 10 said held "$tmp/hog.out"
second_start
check "the second start ends by itself" test "$second_rc" = 0
check "the window shows although the clients hold on" wait_for 10 viewable
quit_with TERM
check "SIGTERM ends the program cleanly while they hold on" test "$quit_rc" = 0
check "without waiting for them (10 s at most)" test "$quit_ms" -le 10000
kill "$hog" 2>/dev/null
stop_standin

#==== 5. A folder in the socket's place ==============================================
echo "== an empty folder in the socket's place"
start_standin folder --wm --tray
rm -f "$sock"
mkdir "$sock"
start_program folder --minimized
check "the tray icon docks" wait_for 60 said dock "$standin_out"
check "the empty folder gives way to the socket" wait_for 10 test -S "$sock"
second_start
check "a second start reaches the first" wait_for 10 viewable
quit_with TERM
check "SIGTERM ends the program cleanly" test "$quit_rc" = 0
stop_standin

echo "== a folder with something in it in the socket's place"
rm -rf "$sock"
mkdir "$sock"
echo bleibt > "$sock/wichtig"
start_program kept
check "the window shows" wait_for 60 viewable
check "the log says why a second start cannot reach it" \
  wait_for 10 grep -q "tamsovox-pro.sock.* mit Inhalt; er bleibt, wie er ist – ein weiterer Start" "$log"
check "the folder keeps what is in it" test "$(cat "$sock/wichtig")" = bleibt
quit_with TERM
check "SIGTERM ends the program cleanly" test "$quit_rc" = 0
rm -rf "$sock"

#==== 6. A settings file cut short: kept beside it, told once ==========================
echo "== settings file cut short"
cut=$tmp/settings-cut
head -c -40 "$settings" > "$cut"
cp "$cut" "$settings"
start_program unreadable
check "the window shows" wait_for 60 viewable
kept=$(ls "$data"/"Tamsovox Pro.settings.unreadable-"* 2>/dev/null | head -n 1)
check "the file is kept beside it, byte for byte" cmp -s "$cut" "$kept"
check "the log names both files" grep -q "^Datei nicht lesbar, beiseitegelegt: $settings -> $kept" "$log"
# the message box: a window of that name other than the main window (1320 wide)
box_id() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+ "Tamsovox Pro": / { print $1 }'); do
    [ "$(xwininfo -id "$id" | awk -F': *' '/^ *Width/ { print $2 }')" != 1320 ] && { echo "$id"; return 0; }
  done
  return 1
}
check "a message box tells the user" wait_for 20 box_id
sleep 1   # painted
rm -f "$out/unreadable-settings.png"
check "a picture of it" import -window "$(box_id)" "$out/unreadable-settings.png"
quit_with TERM
check "the program's new settings file is written" grep -q 'name="state"' "$settings"
check "the kept copy stays as it was" cmp -s "$cut" "$kept"
start_program next
check "the window shows" wait_for 60 viewable
sleep 2
check "the next start tells nothing" test "$(count_windows)" -eq 1
check "and keeps nothing more" test "$(ls "$data"/"Tamsovox Pro.settings.unreadable-"* | wc -l)" -eq 1
quit_with TERM

#==== 7. SIGTERM while a slow server holds the update check =============================
echo "== SIGTERM while the update check reads a slow answer"
# A server that answers 200 and then sends 20 bytes every 0.1 s, for ever; it says
# "request" when the program's request came and "gone" once the program hung up. In
# the background only, as hog_socket.
slow_server() {
  exec perl -MIO::Socket::INET -e '
    $| = 1; $SIG{PIPE} = "IGNORE";
    my $l = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5, ReuseAddr => 1) or die;
    print "port ", $l->sockport, "\n";
    while (my $c = $l->accept) {
      my $r = "";
      while ($r !~ /\r\n\r\n/) { my $n = sysread($c, my $b, 4096); last unless $n; $r .= $b }
      print "request ", ($r =~ /^(\S+ \S+)/)[0], "\n";
      syswrite($c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n{");
      while (1) { select(undef, undef, undef, 0.1); defined syswrite($c, " " x 20) or last }
      print "gone\n";
      close $c;
    }'
}
slow_server > "$tmp/slow-server.out" 2>&1 &
slow=$!
pids+=("$slow")
wait_for 10 said port "$tmp/slow-server.out"
port=$(awk '/^port / { print $2; exit }' "$tmp/slow-server.out")
# only the server's address: everything else the program writes itself as it quits
rm -f "$settings"
printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="serverUrl" val="http://127.0.0.1:%s"/>\n</PROPERTIES>\n' \
  "$port" > "$settings"
start_program held
check "the window shows" wait_for 60 viewable
check "the update check comes 20 s after the start and is held" \
  wait_for 60 said "request GET /api/v1/updates/check" "$tmp/slow-server.out"
sleep 1   # a few of its bytes read
quit_with TERM
check "SIGTERM ends the program cleanly while the server holds on" test "$quit_rc" = 0
check "without waiting on the network (2 s at most)" test "$quit_ms" -le 2000
check "the request's connection was closed" wait_for 5 said gone "$tmp/slow-server.out"
check "the settings keep the parameters" grep -q 'name="state"' "$settings"
check "the settings keep the window's place" grep -q 'name="windowState"' "$settings"
check "the settings keep the server's address" grep -q "name=\"serverUrl\" val=\"http://127.0.0.1:$port\"" "$settings"
check "the log ends with Beenden" test "$(tail -n 1 "$log")" = $'Beenden\r'
check "the program did not abort" test "$(grep -c -i 'fatal\|abort' "$tmp/held.out")" -eq 0
kill "$slow" 2>/dev/null
wait "$slow" 2>/dev/null

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the program said:"
  tail -n 20 "$tmp"/first.out "$tmp"/minimised.out "$tmp"/tray.out "$tmp"/hogged.out "$tmp"/folder.out \
    "$tmp"/kept.out "$tmp"/unreadable.out "$tmp"/held.out "$tmp"/slow-server.out 2>/dev/null
  exit 1
fi
echo "all checks passed"
