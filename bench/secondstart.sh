#!/usr/bin/env bash
# The time of a plain second start (a copy runs and is not ending: the start asks it to come
# forward and ends) of two builds side by side. Each build gets a running copy of its own (its own
# home and runtime folder) on the same X server; the second starts of the two take turns, so
# both meet the same machine. Prints each round and the medians.
# Usage: bench/secondstart.sh [build A] [build B] [rounds]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/secondstart.sh build-main build-release 15
set -euo pipefail
a=${1:-build-main}
b=${2:-build-release}
rounds=${3:-15}
for build in "$a" "$b"; do
  [ -x "$build/apps/vimrano/vimrano" ] || { echo "missing $build/apps/vimrano/vimrano" >&2; exit 2; }
done
work=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
copies=()
cleanup() {
  for p in "${copies[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${copies[@]}"; do wait "$p" 2>/dev/null || true; done
  endkeyboards "$work/.*"
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
start() { # build home
  env HOME="$2" XDG_RUNTIME_DIR="$2/run" QT_QPA_PLATFORM=xcb "$1/apps/vimrano/vimrano" >/dev/null 2>&1
}
for side in a b; do
  home="$work/$side"
  mkdir -p "$home/Vimrano" "$home/run"
  chmod 700 "$home/run"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\n' >"$home/Vimrano/Vimrano.ini"
  build=$a
  [ "$side" = b ] && build=$b
  start "$build" "$home" &
  copies+=($!)
  for _ in $(seq 300); do
    compgen -G "$home/run/kolvex-cmd*" >/dev/null && break
    sleep 0.1
  done
done
sleep 2
declare -A times
for i in $(seq "$rounds"); do
  line="round $i:"
  for side in a b; do
    build=$a
    [ "$side" = b ] && build=$b
    t0=$(now)
    start "$build" "$work/$side" || echo "round $i $side: the second start ended with $?" >&2
    t=$((($(now) - t0) / 1000000))
    times[$side]+="$t "
    line+=" ${side^^} $t ms"
  done
  echo "$line"
done
ma=$(printf '%s\n' ${times[a]} | median)
mb=$(printf '%s\n' ${times[b]} | median)
echo "median A ($a): $ma ms (${times[a]% })"
echo "median B ($b): $mb ms (${times[b]% })"
awk -v a="$ma" -v b="$mb" 'BEGIN {printf "B/A: %.2f\n", b / a}'
