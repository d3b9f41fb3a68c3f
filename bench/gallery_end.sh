#!/usr/bin/env bash
# Time from an end signal to the board's exit while the gallery makes the thumbnails of a page of
# large boards (25 boards of 6000 x 4000, none with a thumbnail yet): a stroke on the board, the
# gallery opened with its panel button, SIGTERM a moment after the first thumbnail is on the
# disk. Prints each round (the time, the exit status, whether the end wrote the board, the
# abnormal-end count left, the thumbnails made, whether the keyboard program outlived the board)
# and the median time.
# With SLOWHOME set, the page is one of boards of 1024 x 768 in a slow home folder instead: every
# open of a file in the boards folder waits 250 ms (the build's tests/support/slowopen module).
# With CORES set (a taskset list, such as 0 or 0,1), the program runs on those cores only, beside a
# busy loop pinned to each of them: other work on the same cores, as a scan or an update brings.
# With BITS set, the page is one of 25 PNGs of 46 KB that each hold 15000 x 15000 pixels at one bit.
# With LIMIT set (bytes, or with M or G), the program runs in a memory cgroup of its own with that
# limit (v1 memory.limit_in_bytes, or v2 memory.max; needs root): the round then says whether the
# kernel killed it for memory, and the group's peak.
# The board's peak memory (its highest resident size, read while it runs) is printed per round.
# Usage: [SLOWHOME=1] [SLOWOPEN=module] [CORES=list] [BITS=1] [LIMIT=1500M]
#        bench/gallery_end.sh [build folder] [rounds] [delay]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/gallery_end.sh build-release 3
#   build folder: a build with vimrano and kolvex (default build-release)
#   delay: seconds from the first thumbnail to the signal (default 0.5)
#   needs xdotool, xdpyinfo and python3
set -euo pipefail
build=${1:-build-release}
rounds=${2:-3}
delay=${3:-0.5}
program="$build/apps/vimrano/vimrano"
keyboard="$build/apps/vimrano/kolvex"
slowhome=${SLOWHOME:-}
cores=${CORES:-}
bits=${BITS:-}
limit=${LIMIT:-}
slowopen=${SLOWOPEN:-$build/tests/support/slowopen.so}
if [ -n "$slowhome" ]; then
  [ -f "$slowopen" ] || { echo "missing $slowopen (build slowopen, or name it in SLOWOPEN)" >&2; exit 2; }
fi
for f in "$program" "$keyboard"; do
  [ -x "$f" ] || { echo "missing $f (build vimrano kolvex)" >&2; exit 2; }
done
work=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
hogs=()
endhogs() {
  local h
  for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
  for h in "${hogs[@]}"; do wait "$h" 2>/dev/null || true; done
  hogs=()
}
trap 'endhogs; endkeyboards "$work/run.*"; rm -rf "$work"' EXIT
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# One large old board: a light page with a sparse line of dots, as a PNG; with BITS, a white
# picture of 15000 x 15000 at one bit with black lines across it.
python3 - "$work/board.png" "$slowhome" "$bits" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
if sys.argv[3]:
    w = h = 15000
    row = b"\0" + b"\xff" * (w // 8)
    line = b"\0" + b"\x00" * (w // 8)
    raw = b"".join(line if y % 5000 == 2500 else row for y in range(h))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(sys.argv[1], "wb").write(png)
    sys.exit(0)
w, h = (1024, 768) if sys.argv[2] else (6000, 4000)
row = bytearray(b"\xfa\xfa\xf0" * w)
raw = bytearray()
for y in range(h):
    line = bytearray(row)
    x = (y * 7) % w
    line[3 * x:3 * x + 3] = b"\x00\x00\x5a"
    raw += b"\0" + line
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
# The memory cgroup a limited round runs in, below this shell's own group.
group=""
if [ -n "$limit" ]; then
  bytes=$limit
  case $limit in *M) bytes=$(( ${limit%M} * 1048576 ));; *G) bytes=$(( ${limit%G} * 1073741824 ));; esac
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
  if [ -n "$own" ] && [ -d "/sys/fs/cgroup/memory$own" ]; then
    group="/sys/fs/cgroup/memory${own%/}/vimrano-bench-$$"
    mkdir "$group" && echo "$bytes" >"$group/memory.limit_in_bytes"
    peakfile=memory.max_usage_in_bytes
  else
    own=$(awk -F: '$1 == 0 {print $3}' /proc/self/cgroup)
    group="/sys/fs/cgroup${own%/}/vimrano-bench-$$"
    mkdir "$group" && echo "$bytes" >"$group/memory.max"
    peakfile=memory.peak
  fi
  # What the program left in the group (a session bus it started) goes back to this shell's
  # group, so that the group can go.
  ungroup() {
    local p
    while read -r p; do echo "$p" >"$(dirname "$group")/cgroup.procs" 2>/dev/null || true; done <"$group/cgroup.procs"
    rmdir "$group" 2>/dev/null || true
  }
  trap 'endhogs; endkeyboards "$work/run.*"; rm -rf "$work"; ungroup' EXIT
fi
size=$(xdpyinfo | awk '/dimensions:/ {print $2}')
sw=${size%x*} sh=${size#*x}
# The save/load button of the panel that never hides ("nomini" 2), at the bottom left.
read -r gx gy < <(awk -v w="$sw" -v h="$sh" 'BEGIN {px = int(w * 0.02); py = int(h * 0.98 - 101); print px + 494, py + 46}')
times=""
for i in $(seq "$rounds"); do
  home="$work/home-$i" runtime="$work/run.$i"
  rm -f "$work/peak"
  mkdir -p "$home/Vimrano/boards" "$runtime"
  chmod 700 "$runtime"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
  for s in $(seq 0 24); do
    stem=$(printf '%s/Vimrano/boards/board%03d' "$home" "$s")
    cp "$work/board.png" "$stem.png"
    printf '0\r\nslot\r\n' >"$stem.pst"
  done
  slow=()
  [ -n "$slowhome" ] && slow=(LD_PRELOAD="$(realpath "$slowopen")" SLOWOPEN_FOLDER="$home/Vimrano/boards"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
  pin=()
  [ -n "$cores" ] && pin=(taskset -c "$cores")
  ingroup=()
  [ -n "$group" ] && ingroup=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group")
  "${pin[@]}" "${ingroup[@]}" env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "${slow[@]}" "$program" >/dev/null 2>"$work/errors" &
  board=$!
  # The highest resident size the board reaches, read from its status while it runs.
  (peak=0; while [ -e "/proc/$board/status" ]; do
     v=$(awk '/^VmHWM:/ {print $2}' "/proc/$board/status" 2>/dev/null || true)
     [ -n "$v" ] && [ "$v" -gt "$peak" ] && { peak=$v; echo "$peak" >"$work/peak"; }
     sleep 0.05
   done) &
  watcher=$!
  for _ in $(seq 300); do compgen -G "$runtime/kolvex-cmd*" >/dev/null && break; sleep 0.1; done
  sleep 2
  kb=$(keyboardsof "$runtime")
  xdotool mousemove 500 300 mousedown 1
  for x in 540 580 620 660 700 740; do xdotool mousemove "$x" 300; sleep 0.05; done
  xdotool mouseup 1 mousemove 1200 200
  sleep 0.3
  before=$(stat -c '%i %Y' "$home/Vimrano/boards/currentboard.png" 2>/dev/null || echo none)
  if [ -n "$cores" ]; then
    for c in ${cores//,/ }; do taskset -c "$c" sh -c 'while :; do :; done' & hogs+=($!); done
  fi
  xdotool mousemove "$gx" "$gy" click 1
  # The first thumbnail on the disk; a page whose pictures may be refused makes none: there the
  # delay counts from two seconds after the click.
  for k in $(seq 1200); do
    compgen -G "$home/Vimrano/boards/*.tmb.png" >/dev/null && break
    [ -n "$bits$limit" ] && [ "$k" -gt 40 ] && break
    [ -e "/proc/$board" ] || break
    sleep 0.05
  done
  sleep "$delay"
  asked=$(now)
  kill -TERM "$board" 2>/dev/null || echo "round $i: the program had ended before the signal (killed for memory?)"
  status=0
  wait "$board" || status=$?
  ended=$(now)
  endhogs
  wait "$watcher" 2>/dev/null || true
  t=$(ms "$asked" "$ended")
  peakmb=$(( $(cat "$work/peak" 2>/dev/null || echo 0) / 1024 ))
  after=$(stat -c '%i %Y' "$home/Vimrano/boards/currentboard.png" 2>/dev/null || echo none)
  written=no
  [ "$after" != "$before" ] && [ "$after" != none ] && written=yes
  abend=$(grep -o 'ABEND=[0-9]*' "$home/Vimrano/Vimrano.ini" || echo none)
  thumbs=$( (compgen -G "$home/Vimrano/boards/*.tmb.png" || true) | wc -l)
  sleep 1
  left=no
  [ -n "$kb" ] && [ -e "/proc/$kb" ] && [ "$(awk '{print $3}' "/proc/$kb/stat" 2>/dev/null)" != Z ] && left=yes
  endkeyboards "$runtime"
  grouped=""
  if [ -n "$group" ]; then
    oom=$(cat "$group/memory.oom_control" "$group/memory.events" 2>/dev/null | awk '/^oom_kill / {print $2; exit}' || true)
    grouped=" group peak $(( $(cat "$group/$peakfile") / 1048576 )) MiB, killed for memory ${oom:-?} times,"
    [ -f "$group/memory.max_usage_in_bytes" ] && echo 0 >"$group/memory.max_usage_in_bytes"
  fi
  echo "round $i: ended $t ms after the signal, status $status, peak ${peakmb} MiB,$grouped board written $written, $abend, thumbnails $thumbs of 25, keyboard program left $left"
  times+="$t "
done
echo "median: $(printf '%s\n' $times | median) ms ($times)"
