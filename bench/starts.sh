#!/usr/bin/env bash
# How many copies starts leave running, try by try.
#   together: `starts` starts released at one moment with no copy running; a try counts as one
#             copy when, once the starts have settled, exactly one of them still runs (a second
#             copy stays too: it waits on the message of a data folder in use).
#   duringend: a copy runs; its end is held up by its disk (its boards folder made a link to
#             itself: the board's write waits its whole 5 s), and 100 ms into it the copy stands
#             still for 3 s (SIGSTOP, then SIGCONT: a machine swapping, a disk that holds every
#             call), so it answers nothing meanwhile; a start comes 100 to 1,600 ms after SIGTERM,
#             with a data folder of its own and the same runtime folder. A try counts as one board
#             when the start still runs once the old copy has ended (else it was lost).
# Prints each try and the count of tries that ended with one copy.
# Usage: bench/starts.sh [build folder] [together|duringend] [tries] [starts]
#   run it on an X server, e.g.
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/starts.sh build-release together 12 3
set -euo pipefail
build=${1:-build-release}
how=${2:-together}
tries=${3:-10}
starts=${4:-3}
program="$build/apps/vimrano/vimrano"
[ -x "$program" ] || { echo "missing $program (build vimrano kolvex)" >&2; exit 2; }
work=$(mktemp -d)
# shellcheck source=bench/keyboards.sh
source "$(dirname "$0")/keyboards.sh"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  endkeyboards "$work/.*"
  rm -rf "$work"
}
trap cleanup EXIT
# A home with the language chosen and no about window, and its runtime folder.
makehome() {
  mkdir -p "$1/Vimrano" "$1/run"
  chmod 700 "$1/run"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\n' >"$1/Vimrano/Vimrano.ini"
}
running() {
  local n=0 p
  for p in "$@"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
# Waits (at most 30 s) until a keyboard link's socket is in the runtime folder: the start settled.
waitlink() {
  for _ in $(seq 300); do
    compgen -G "$1/kolvex-cmd*" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}
good=0
for i in $(seq "$tries"); do
  home="$work/home-$i"
  makehome "$home"
  pids=()
  if [ "$how" = together ]; then
    # Each start waits at a gate (a named pipe opened for reading) and all pass it the moment it
    # is opened for writing.
    gate="$work/gate-$i"
    mkfifo "$gate"
    for _ in $(seq "$starts"); do
      (
        : <"$gate"
        exec env HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>>"$work/errors"
      ) &
      pids+=($!)
    done
    sleep 0.5
    : >"$gate"
    # Settled: all but one ended, or 20 s passed.
    for _ in $(seq 200); do
      [ "$(running "${pids[@]}")" -le 1 ] && break
      sleep 0.1
    done
    sleep 2
    copies=$(running "${pids[@]}")
    echo "try $i: $copies copies running"
  else
    env HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>>"$work/errors" &
    old=$!
    pids=("$old")
    waitlink "$home/run" || { echo "try $i: the first copy did not start" >&2; continue; }
    sleep 2
    mv "$home/Vimrano/boards" "$home/Vimrano/boards.kept"
    ln -s boards "$home/Vimrano/boards"
    other="$work/other-$i"
    makehome "$other"
    delay=$(((i - 1) * 1500 / (tries > 1 ? tries - 1 : 1)))
    kill -TERM "$old"
    sleep 0.1
    kill -STOP "$old"
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    env HOME="$other" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>>"$work/errors" &
    new=$!
    pids+=("$new")
    sleep 3
    kill -CONT "$old"
    wait "$old" || true
    sleep 3
    copies=$(running "$new")
    echo "try $i: a start $((delay + 100)) ms after SIGTERM: $([ "$copies" = 1 ] && echo runs || echo lost)"
  fi
  [ "$copies" = 1 ] && good=$((good + 1))
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  endkeyboards "$home/run"
  sleep 0.5
done
echo "$how: $good of $tries tries ended with one copy"
