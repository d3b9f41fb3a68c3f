#!/usr/bin/env bash
# Time from asking the board to end to the board's exit, beside a healthy keyboard program:
# one the board started itself ("started") and one started by hand before the board ("byhand"),
# which the board only asks over the link. The two kinds take turns, so both meet the same
# machine. Prints each round (and when the keyboard program ended, after the board) and the
# medians of each kind.
# Usage: bench/end_time.sh [build folder] [rounds] [how]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/end_time.sh build-release 5
#   build folder: a build with vimrano and kolvex (default build-release)
#   how: "signal" (default) sends SIGTERM; "close" clicks the control panel's close button
#        (needs xdotool)
set -euo pipefail
build=${1:-build-release}
rounds=${2:-5}
how=${3:-signal}
program="$build/apps/vimrano/vimrano"
keyboard="$build/apps/vimrano/kolvex"
for f in "$program" "$keyboard"; do
  [ -x "$f" ] || { echo "missing $f (build vimrano kolvex)" >&2; exit 2; }
done
home=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
trap 'endkeyboards "$home/run.*"; rm -rf "$home"' EXIT
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Waits (at most 30 s) until a keyboard link's socket is in the runtime folder.
waitlink() {
  for _ in $(seq 300); do
    compgen -G "$1/kolvex-cmd*" >/dev/null && return 0
    sleep 0.1
  done
  echo "no keyboard link in $1" >&2
  return 1
}
# The control panel's close button: the panel that never hides ("nomini" 2) sits at the bottom
# left of the screen, its close button at the right of its title strip.
closebutton() {
  local size w h
  size=$(xdpyinfo | awk '/dimensions:/ {print $2}')
  w=${size%x*} h=${size#*x}
  awk -v w="$w" -v h="$h" 'BEGIN {px = int(w * 0.02); py = int(h * 0.98 - 101); print px + 668, py + 14}'
}
declare -A times
for i in $(seq "$rounds"); do
  for kind in started byhand; do
    runtime="$home/run-$kind-$i"
    mkdir -p "$runtime" "$home/Vimrano"
    chmod 700 "$runtime"
    printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
    if [ "$kind" = byhand ]; then
      env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "$keyboard" >/dev/null 2>&1 &
      waitlink "$runtime"
    fi
    env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>"$home/errors" &
    board=$!
    waitlink "$runtime"
    # The start settles: the board painted, the keyboard program configured.
    sleep 2
    kb=$(keyboardsof "$runtime")
    asked=$(now)
    if [ "$how" = close ]; then
      # shellcheck disable=SC2046
      xdotool mousemove $(closebutton) click 1
      # A click that missed the button ends the board by the signal 20 s later (and shows).
      (sleep 20 && kill -TERM "$board" 2>/dev/null && echo "the click missed the close button" >&2) &
      guard=$!
    else
      kill -TERM "$board"
      guard=
    fi
    wait "$board" || true
    ended=$(now)
    [ -n "$guard" ] && { kill "$guard" 2>/dev/null || true; }
    # How long after the board the keyboard program was gone (0: it was gone by then); "-" when
    # it is still there 3 s later.
    after="-"
    while [ $(($(now) - ended)) -lt 3000000000 ]; do
      if ! [ -e "/proc/$kb" ] || [ "$(awk '{print $3}' "/proc/$kb/stat" 2>/dev/null)" = Z ]; then
        after=$(ms "$ended" "$(now)")
        break
      fi
    done
    clean=$(grep -c 'ABEND=0' "$home/Vimrano/Vimrano.ini" || true)
    t=$(ms "$asked" "$ended")
    echo "round $i $kind: ended $t ms after the end was asked for; its keyboard program gone ${after} ms after that; clean $clean"
    times[$kind]+="$t "
  done
done
for kind in started byhand; do
  echo "median $kind: $(printf '%s\n' ${times[$kind]} | median) ms (${times[$kind]% })"
done
