# shellcheck shell=bash
# Sourced by the start benches: a desktop session of their own for the programs they time, as a
# desktop gives them: an X server (Xvfb, on a display number it finds free itself, its local socket
# only) with openbox, and one session bus. Sets `work` (a folder removed at the exit), `server`
# (the display's name) and DBUS_SESSION_BUS_ADDRESS; `pids` holds what the exit ends, and a
# bench adds to it what it starts.
work=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
pids=()
cleanup() {
  endkeyboards "$work/run.*"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -ac 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 400); do [ -s "$work/display" ] && break; sleep 0.05; done
server=":$(head -1 "$work/display")"
DISPLAY=$server openbox >/dev/null 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --nopidfile --print-address=1 --address="unix:path=$work/session-bus" >"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
sleep 1
