#!/usr/bin/env bash
# Runs a command inside a fresh virtual X display with the openbox window
# manager, then stops both.
#   xvfb-session.sh [-s WIDTHxHEIGHT] COMMAND...
# The command sees DISPLAY; the display number is the first free one from 90.
set -euo pipefail
size=1440x900
if [ "${1:-}" = "-s" ]; then size=$2; shift 2; fi

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
# A loaded machine can take seconds to bring the display up, and a window
# manager started before it is there gives up at once: wait for each (30 s at
# most), start openbox again should it have ended, and refuse to run the
# command without them.
up() { local end=$((SECONDS + 30)); until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
up xdpyinfo || { echo "xvfb-session: the virtual display :$display did not start" >&2; exit 1; }
end=$((SECONDS + 30))
# The window manager is up once it has claimed the screen.
until wmctrl -m >/dev/null 2>&1; do
  if [ -z "$openbox_pid" ] || ! kill -0 "$openbox_pid" 2>/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    openbox_pid=$!
  fi
  [ $SECONDS -lt $end ] || { echo "xvfb-session: openbox did not start on :$display" >&2; exit 1; }
  sleep 0.1
done
"$@"
