#!/usr/bin/env bash
# The start on a thin client's display beside a bare Qt full-screen window (bench/barefullscreen):
# an X server of its own (Xvfb, on its local socket alone, with openbox), reached over the network
# through a relay on the loopback address (tests/support/slowlink) that delays every byte by 0, 20
# and 50 ms each way, and directly on its local socket. Each link times the two programs in
# turn, "map" (the first viewable full-screen window) and "drawn" (drawing has covered it),
# counts the bytes sent to the server until it is drawn and, in a run of its own, the round trips
# up to the first picture (tests/support/xwaits). Vimrano starts from a fresh home each time,
# and on the local socket also from a warm one (a home it has run in and ended in order). Both
# programs get one session bus, as a desktop session gives them.
# Prints each run, then the medians and the ratios Vimrano / bare.
# Usage: bench/thinclient.sh [build folder] [rounds] [links]
#   build folder: a Release build configured with -DVIMRANO_BENCH=ON, with vimrano, kolvex,
#                 barefullscreen, mapwatch, slowlink and xwaits built (default build-release)
#   rounds: runs of each program on each link (default 7)
#   links: the delays in ms, "local" for the local socket (default "local 0 20 50")
#   needs Xvfb and openbox
set -euo pipefail
build=${1:-build-release}
rounds=${2:-7}
links=${3:-local 0 20 50}
program="$build/apps/vimrano/vimrano"
bare="$build/bench/barefullscreen"
watch="$build/bench/mapwatch"
link="$build/tests/support/slowlink"
waits="$build/tests/support/xwaits.so"
for f in "$program" "$bare" "$watch" "$link" "$waits"; do
  [ -e "$f" ] || { echo "missing $f (build vimrano kolvex barefullscreen mapwatch slowlink xwaits)" >&2; exit 2; }
done
program=$(realpath "$program") bare=$(realpath "$bare") watch=$(realpath "$watch") link=$(realpath "$link")
waits=$(realpath "$waits")
# shellcheck source=bench/benchsession.sh
source "$(dirname "$0")/benchsession.sh"

# The median of the numbers given, a line each ("-": a run that failed, left out).
median() { grep -v '^-' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

# A fresh home for the board: the language chosen and no about window, nothing else.
freshhome() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/Vimrano"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
  echo "$home"
}
# One run: prints "map drawn bytes" (bytes to the server up to the drawing, or - without a relay).
# $1 display for the program, $2 home, $3 relay process (or -), then the program and arguments.
onerun() {
  local display=$1 home=$2 relay=$3
  shift 3
  local runtime before after times
  runtime=$(mktemp -d "$work/run.XXXXXX")
  if [ "$relay" != - ]; then
    : >"$counts"
    kill -USR1 "$relay"
    for _ in $(seq 100); do [ -s "$counts" ] && break; sleep 0.02; done
    before=$(awk '{print $2}' "$counts" | tail -1)
    # The bytes of the start: up to three seconds after the drawing was seen (the pictures that
    # follow the first included). A program on a display over the network shares no memory with
    # the server: the bare window sends its pictures over the connection as the board does.
    times=$(DISPLAY=$server "$watch" --drawn --then "sleep 3; kill -USR1 $relay" env DISPLAY="$display" HOME="$home" \
      XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_XCB_NO_MITSHM=1 "$@" || echo "- -")
    for _ in $(seq 300); do [ "$(wc -l <"$counts")" -ge 2 ] && break; sleep 0.02; done
    after=$(awk '{print $2}' "$counts" | tail -1)
    echo "$times $((after - before))"
  else
    times=$(DISPLAY=$server "$watch" --drawn env DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
      QT_QPA_PLATFORM=xcb "$@" || echo "- -")
    echo "$times -"
  fi
  endkeyboards "$runtime"
}
# The round trips up to the first picture, one run; over the relay both programs send their
# pictures over the connection, as in the timed runs.
roundtrips() {
  local display=$1 home=$2 relay=$3
  shift 3
  local runtime shm=()
  runtime=$(mktemp -d "$work/run.XXXXXX")
  rm -f "$work/waits"
  [ "$relay" != - ] && shm=(QT_XCB_NO_MITSHM=1)
  DISPLAY=$server "$watch" --drawn env DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=xcb "${shm[@]}" LD_PRELOAD="$waits" XWAITS_FILE="$work/waits" "$@" >/dev/null || true
  endkeyboards "$runtime"
  echo "$(grep -c '^connect' "$work/waits" || true) $(grep -c -E '^(connect|reply)' "$work/waits" || true)"
}

summary=()
for l in $links; do
  relay=- display=$server
  if [ "$l" != local ]; then
    # Each link's relay writes its counts to a file of its own (the first line: its display).
    counts="$work/counts-$l"
    DISPLAY=$server "$link" "$l" >>"$counts" &
    relay=$!
    pids+=("$relay")
    for _ in $(seq 100); do [ -s "$counts" ] && break; sleep 0.05; done
    display="127.0.0.1$(head -1 "$counts")"
  fi
  kinds=(fresh)
  [ "$l" = local ] && kinds=(fresh warm)
  for kind in "${kinds[@]}"; do
    warmhome=""
    if [ "$kind" = warm ]; then
      warmhome=$(freshhome)
      onerun "$display" "$warmhome" "$relay" "$program" >/dev/null
    fi
    bm=() bd=() bb=() vm=() vd=() vb=()
    for i in $(seq "$rounds"); do
      read -r m d b < <(onerun "$display" "$(freshhome)" "$relay" "$bare")
      bm+=("$m") bd+=("$d") bb+=("$b")
      home=$warmhome
      [ -n "$home" ] || home=$(freshhome)
      read -r m d b < <(onerun "$display" "$home" "$relay" "$program")
      vm+=("$m") vd+=("$d") vb+=("$b")
      echo "link $l ($kind home) run $i: bare map ${bm[-1]} drawn ${bd[-1]} ms bytes ${bb[-1]};" \
        "vimrano map $m drawn $d ms bytes $b"
    done
    read -r bconn btrips < <(roundtrips "$display" "$(freshhome)" "$relay" "$bare")
    home=$warmhome
    [ -n "$home" ] || home=$(freshhome)
    read -r vconn vtrips < <(roundtrips "$display" "$home" "$relay" "$program")
    mbm=$(printf '%s\n' "${bm[@]}" | median) mbd=$(printf '%s\n' "${bd[@]}" | median)
    mvm=$(printf '%s\n' "${vm[@]}" | median) mvd=$(printf '%s\n' "${vd[@]}" | median)
    line="link $l, $kind home: map $mvm / $mbm ms = $(ratio "$mvm" "$mbm"), drawn $mvd / $mbd ms = $(ratio "$mvd" "$mbd")"
    if [ "$relay" != - ]; then
      mbb=$(printf '%s\n' "${bb[@]}" | median) mvb=$(printf '%s\n' "${vb[@]}" | median)
      line+=", bytes to the server $mvb / $mbb = $(ratio "$mvb" "$mbb")"
    fi
    line+=", round trips $vtrips / $btrips ($vconn / $bconn connections)"
    summary+=("$line")
    echo "$line"
  done
  if [ "$relay" != - ]; then
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
  fi
done
echo
echo "Vimrano / bare Qt full-screen window (medians of $rounds):"
printf '%s\n' "${summary[@]}"
