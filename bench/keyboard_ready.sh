#!/usr/bin/env bash
# Time from a start of the board to its keyboard program serving the link, configured: the link
# answers the size step stored in the settings (3), from a keyboard program that is not the one
# of a copy that ended before. Two kinds take turns: a plain start ("plain") and a start 0.1 s
# after the running copy ended by SIGTERM ("restart", while that copy's keyboard program is
# still ending). A start whose keyboard program is not serving within 10 s counts as "none".
# Prints each round and the medians of each kind.
# Usage: bench/keyboard_ready.sh [build folder] [rounds]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/keyboard_ready.sh build-rel 5
set -euo pipefail
build=${1:-build-release}
rounds=${2:-5}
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
# Polls the link in runtime folder $1 until a keyboard program other than process $2 answers the
# size step 3, at most $3 ms; prints the time it answered (ns), nothing when none did.
ready() {
  python3 - "$1" "$2" "$3" <<'PY'
import glob, os, socket, struct, sys, time
folder, old, limit = sys.argv[1], int(sys.argv[2] or 0), int(sys.argv[3]) / 1000
end = time.monotonic() + limit
frame = b"Rsiz"
while time.monotonic() < end:
    for path in glob.glob(folder + "/kolvex-cmd*"):
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(0.5)
            s.connect(path)
            pid = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]
            s.sendall(struct.pack(">I", len(frame)) + frame)
            got = b""
            while len(got) < 4 or len(got) < 4 + struct.unpack(">I", got[:4])[0]:
                part = s.recv(64)
                if not part:
                    break
                got += part
            s.close()
            if pid != old and got[4:] == b"D3":
                print(time.clock_gettime_ns(time.CLOCK_REALTIME))
                sys.exit(0)
        except OSError:
            pass
    time.sleep(0.005)
PY
}
start() {
  env HOME="$home" XDG_RUNTIME_DIR="$1" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>>"$home/errors" &
  board=$!
}
declare -A times
for i in $(seq "$rounds"); do
  for kind in plain restart; do
    runtime="$home/run-$kind-$i"
    mkdir -p "$runtime" "$home/Vimrano"
    chmod 700 "$runtime"
    printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nKEYBOARDSIZE=3\r\n' >"$home/Vimrano/Vimrano.ini"
    old=0
    if [ "$kind" = restart ]; then
      start "$runtime"
      [ -n "$(ready "$runtime" 0 30000)" ] || echo "the first copy's keyboard program was not configured" >&2
      sleep 1
      old=$(keyboardsof "$runtime" | head -n1)
      kill -TERM "$board"
      wait "$board" || true
      sleep 0.1
    fi
    began=$(now)
    start "$runtime"
    at=$(ready "$runtime" "$old" 10000)
    if [ -n "$at" ]; then
      t=$(ms "$began" "$at")
      times[$kind]+="$t "
    else
      t=none
      times[$kind]+="none "
    fi
    echo "round $i $kind: keyboard program serving, configured, $t ms after the start"
    kill -TERM "$board"
    wait "$board" || true
    endkeyboards "$runtime"
  done
done
for kind in plain restart; do
  numbers=$(printf '%s\n' ${times[$kind]} | grep -v none || true)
  echo "median $kind: $( [ -n "$numbers" ] && echo "$numbers" | median || echo none) ms (${times[$kind]% })"
done
