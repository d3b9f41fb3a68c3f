#!/usr/bin/env bash
# Time from an end signal to the board's exit while the start converts the boards of an older
# version: a data folder with that many BMP boards, the conversion's message answered with its
# OK button, the signal sent a moment after the first new picture is there. Prints each round
# (the time, the exit status, the boards converted and the abnormal-end count left) and the
# median.
# Usage: bench/conversion_end.sh [build folder] [rounds] [boards] [delay]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/conversion_end.sh build-release 5 100
#   build folder: a build with vimrano (default build-release)
#   boards: how many old boards (default 100), each 1024 x 768
#   delay: seconds from the first new picture to the signal (default 0.3)
#   needs xdotool and python3
set -euo pipefail
build=${1:-build-release}
rounds=${2:-5}
boards=${3:-100}
delay=${4:-0.3}
program="$build/apps/vimrano/vimrano"
[ -x "$program" ] || { echo "missing $program (build vimrano)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# One old board: a 24-bit BMP picture with a pattern, so its PNG is not trivially small.
python3 - "$work/board.bmp" <<'EOF'
import struct, sys
w, h = 1024, 768
row = bytearray()
for x in range(w):
    row += bytes(((x * 7) % 256, (x * 3) % 256, 255 - x % 256))
pad = (4 - len(row) % 4) % 4
pixels = bytearray()
for y in range(h):
    line = bytearray(row)
    line[3 * (y % w)] = y % 256
    pixels += line + b"\0" * pad
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
EOF
# The message window of the program: its place and size as "x y w h", none while it is not shown.
message() {
  local id X Y WIDTH HEIGHT
  for id in $(xdotool search --onlyvisible --class vimrano 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    # Wider than tall, unlike the busy indicator centred behind it.
    if [ "$WIDTH" -ge 200 ] && [ "$HEIGHT" -ge 50 ] && [ "$WIDTH" -lt 1000 ] && [ "$WIDTH" -gt "$HEIGHT" ]; then
      echo "$X $Y $WIDTH $HEIGHT"
      return
    fi
  done
}
pngs() { find "$1" -name '*.png' | wc -l; }
times=""
for i in $(seq "$rounds"); do
  home="$work/home-$i"
  mkdir -p "$home/Vimrano/boards" "$home/run"
  chmod 700 "$home/run"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
  for b in $(seq 0 $((boards - 1))); do
    cp "$work/board.bmp" "$home/Vimrano/boards/$(printf 'board%03d.bmp' "$b")"
  done
  sync
  env HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>"$home/errors" &
  board=$!
  place=""
  for _ in $(seq 300); do
    place=$(message)
    [ -n "$place" ] && break
    sleep 0.1
  done
  [ -n "$place" ] || { echo "round $i: no conversion message" >&2; kill -KILL "$board"; exit 1; }
  read -r x y w h <<<"$place"
  # Its OK button, centred at its foot; clicked again until the conversion has begun.
  begun=""
  for _ in $(seq 50); do
    xdotool mousemove $((x + w / 2)) $((y + h - 26)) click 1
    for _ in $(seq 100); do
      [ "$(pngs "$home/Vimrano/boards")" -gt 0 ] && begun=yes && break 2
      sleep 0.01
    done
  done
  [ -n "$begun" ] || { echo "round $i: the conversion did not begin" >&2; kill -KILL "$board"; exit 1; }
  sleep "$delay"
  signalled=$(now)
  kill -TERM "$board"
  status=0
  wait "$board" || status=$?
  ended=$(now)
  t=$(ms "$signalled" "$ended")
  abend=$(grep -o 'ABEND=[0-9]*' "$home/Vimrano/Vimrano.ini" || echo "ABEND none")
  echo "round $i: ended $t ms after the signal, status $status, $(pngs "$home/Vimrano/boards") of $boards boards converted, $abend"
  times+="$t "
  rm -rf "$home"
done
echo "median: $(printf '%s\n' $times | median) ms ($times)"
