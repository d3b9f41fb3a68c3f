#!/usr/bin/env bash
# Time from starting a program to its full-screen window being mapped, under Xvfb: the board
# (vimrano, with a data folder already set up: language chosen, no about window) beside a bare
# Qt full-screen window (bench/barefullscreen), started in turn so that both meet the same
# machine. Prints each pair and the medians; the figure is the median of board / bare.
# Usage: bench/startup_time.sh [build folder] [pairs] [keyboard]
#   run it on an X server with a window manager (full screen is the window manager's work), e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'openbox & sleep 1; bench/startup_time.sh build-rel'
#   build folder: a Release build configured with -DVIMRANO_BENCH=ON (default build-release)
#   keyboard: "absent" (default) starts each board with no keyboard program running, so the
#             start launches one; "running" leaves the first one running for the later starts.
set -euo pipefail
build=${1:-build-release}
pairs=${2:-11}
keyboard=${3:-absent}
program="$build/apps/vimrano/vimrano"
bare="$build/bench/barefullscreen"
watch="$build/bench/mapwatch"
for f in "$program" "$bare" "$watch"; do
  [ -x "$f" ] || { echo "missing $f (build vimrano kolvex barefullscreen mapwatch)" >&2; exit 2; }
done
home=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
trap 'endkeyboards "$home/run.*"; rm -rf "$home"' EXIT
mkdir -p "$home/Vimrano"
runtime="$home/run"
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
boards=() bares=() ratios=()
for i in $(seq "$pairs"); do
  # A killed board counts as an abnormal end: each start finds a clean settings file.
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\n' >"$home/Vimrano/Vimrano.ini"
  if [ "$keyboard" = absent ]; then
    endkeyboards "$home/run.*"
    runtime="$home/run$i"
  fi
  mkdir -p "$runtime"
  chmod 700 "$runtime"
  b=$(env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "$watch" "$bare")
  v=$(env HOME="$home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb "$watch" "$program")
  r=$(awk -v v="$v" -v b="$b" 'BEGIN {printf "%.2f", v / b}')
  echo "pair $i: board $v ms, bare Qt full screen $b ms, ratio $r"
  boards+=("$v") bares+=("$b") ratios+=("$r")
done
echo "median: board $(printf '%s\n' "${boards[@]}" | median) ms," \
  "bare Qt full screen $(printf '%s\n' "${bares[@]}" | median) ms," \
  "ratio board/bare $(printf '%s\n' "${ratios[@]}" | median)"
