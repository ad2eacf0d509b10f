#!/usr/bin/env bash
# Sets everything up, builds, and starts the program on the desktop.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVP_BUILD_DIR:-$root/build}
TVP_BUILD_DIR=$build bash "$root/scripts/build.sh"
app="$build/desktop/TamsovoxPro"
if [ ! -x "$app" ]; then
  echo "run: the build made no program at $app" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no desktop display (DISPLAY is not set); the program needs one" >&2
  exit 1
fi

# Installing needed root; the program itself runs as the desktop's user, with that
# user's settings, sound server and session (sudo keeps DISPLAY and XAUTHORITY).
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  uid=$(id -u "$SUDO_USER")
  home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  vars=(HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" DISPLAY="$DISPLAY")
  [ -n "${XAUTHORITY:-}" ] && vars+=(XAUTHORITY="$XAUTHORITY")
  [ -n "${LANG:-}" ] && vars+=(LANG="$LANG")
  if [ -d "/run/user/$uid" ]; then
    vars+=(XDG_RUNTIME_DIR="/run/user/$uid")
    [ -S "/run/user/$uid/bus" ] && vars+=(DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus")
  fi
  exec runuser -u "$SUDO_USER" -- env "${vars[@]}" "$app" "$@"
fi
exec "$app" "$@"
