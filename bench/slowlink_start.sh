#!/usr/bin/env bash
# The start on a display reached over a slow link (tests/support/slowlink: every byte 100 ms on
# its way, each direction). Each round starts the board with a data folder already set up, times
# the start to the full-screen board's map, sends SIGTERM a moment after the map, and prints the
# time from the signal to the exit, the exit status (143: the signal's bound ended it), the
# abnormal-end count left and whether the end wrote the board; then the medians.
# Usage: bench/slowlink_start.sh [build folder] [rounds] [delay] [link ms] [from]
#   run it on an X server with a window manager that lets any local client in (the link's own
#   display name has no key in the key file xvfb-run makes), e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24 -ac" bash -c 'openbox & sleep 1; bench/slowlink_start.sh build'
#   build folder: a build with vimrano, kolvex and slowlink (default build-release)
#   delay: seconds from the map to the signal (default 0.5)
#   from: "map" (default) counts the delay from the board's map, "keyboard" from the moment its
#   keyboard program runs
#   needs xdotool and xdpyinfo
set -euo pipefail
build=${1:-build-release}
rounds=${2:-5}
delay=${3:-0.5}
linkms=${4:-100}
from=${5:-map}
program="$build/apps/vimrano/vimrano"
link="$build/tests/support/slowlink"
for f in "$program" "$link"; do
  [ -x "$f" ] || { echo "missing $f (build vimrano kolvex slowlink)" >&2; exit 2; }
done
work=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
"$link" "$linkms" >"$work/link" &
linkpid=$!
trap 'endkeyboards "$work/run.*"; kill "$linkpid"; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/link" ] && break; sleep 0.05; done
display="127.0.0.1$(head -1 "$work/link")"
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
size=$(xdpyinfo | awk '/dimensions:/ {print $2}')
boardshown() {
  local id
  for id in $(xdotool search --onlyvisible --class vimrano 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $size" && return 0
  done
  return 1
}
starts="" ends=""
for i in $(seq "$rounds"); do
  home="$work/home-$i" runtime="$work/run.$i"
  mkdir -p "$home/Vimrano" "$runtime"
  chmod 700 "$runtime"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
  begun=$(now)
  env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb DISPLAY="$display" "$program" >/dev/null 2>"$work/errors" &
  board=$!
  for _ in $(seq 2400); do boardshown && break; sleep 0.05; done
  mapped=$(now)
  if [ "$from" = keyboard ]; then
    for _ in $(seq 1200); do [ -n "$(keyboardsof "$runtime")" ] && break; sleep 0.05; done
  fi
  sleep "$delay"
  asked=$(now)
  kill -TERM "$board"
  status=0
  wait "$board" || status=$?
  ended=$(now)
  written=no
  [ -e "$home/Vimrano/boards/currentboard.png" ] && written=yes
  abend=$(grep -o 'ABEND=[0-9]*' "$home/Vimrano/Vimrano.ini" || echo none)
  endkeyboards "$runtime"
  echo "round $i: board mapped $(ms "$begun" "$mapped") ms after the start; signal $(ms "$mapped" "$asked") ms after the map; ended $(ms "$asked" "$ended") ms after the signal, status $status, $abend, board written $written"
  starts+="$(ms "$begun" "$mapped") " ends+="$(ms "$asked" "$ended") "
  sleep 1
done
echo "median: start to the board $(printf '%s\n' $starts | median) ms; signal to exit $(printf '%s\n' $ends | median) ms"
