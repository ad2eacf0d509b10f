#!/usr/bin/env bash
# with-x.sh CMD... : runs CMD on a private virtual X server (Xvfb). With no window
# manager there, the atoms that one would announce do not exist and JUCE's window
# code then sends requests the server refuses; so they are created first, and the
# server is told not to reset (which would drop them) when that client leaves.
# TVP_XVFB_SCREEN (e.g. 1600x1000x24) sets the screen's size; xvfb-run's default else.
# Exit status: CMD's.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/need-cmd.sh"
need_cmd xvfb-run:xvfb xauth xprop:x11-utils
exec xvfb-run -a -s "-noreset${TVP_XVFB_SCREEN:+ -screen 0 $TVP_XVFB_SCREEN}" bash -c '
  for a in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING \
           _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f "$a" 8s -set "$a" x || exit 1
  done
  exec "$@"' with-x "$@"
