#!/usr/bin/env bash
# The start on the local display beside a bare Qt full-screen window (bench/barefullscreen), from a
# fresh home and from a teacher's warm home: an X server of its own (Xvfb, with openbox) and one
# session bus, as a desktop session gives them. Each round starts the bare window, the board from a
# fresh home and the board from the warm home in turn, so that all meet the same machine; each is
# timed to its map (the first viewable full-screen window) and to its drawing, and counted at its
# map: its page faults and the processor time of all its threads (bench/mapwatch --work), which
# hold on a loaded machine where the times do not.
# The warm home is a home the board has run in and ended in order, then given what a teacher's
# holds: a last board of ink and a pasted photo on squared paper, twelve saved boards with their
# gallery thumbnails and a picture paper (made with ImageMagick's convert).
# Prints each round, then per start the median and range of each figure and the ratios of the
# medians to the bare window's.
# Usage: bench/localstart.sh [build folder] [rounds] [second program]
#   build folder: a Release build configured with -DVIMRANO_BENCH=ON, with vimrano, kolvex,
#                 barefullscreen and mapwatch built (default build-release); scripts/run runs Release
#   second program: another vimrano (an earlier build) started in the same rounds, for a before and
#                   after on the same machine
#   needs Xvfb, openbox and ImageMagick
set -euo pipefail
build=${1:-build-release}
rounds=${2:-9}
other=${3:-}
program="$build/apps/vimrano/vimrano"
bare="$build/bench/barefullscreen"
watch="$build/bench/mapwatch"
for f in "$program" "$bare" "$watch" $other; do
  [ -x "$f" ] || { echo "missing $f (build vimrano kolvex barefullscreen mapwatch)" >&2; exit 2; }
done
program=$(realpath "$program") bare=$(realpath "$bare") watch=$(realpath "$watch")
[ -z "$other" ] || other=$(realpath "$other")
# shellcheck source=bench/benchsession.sh
source "$(dirname "$0")/benchsession.sh"

# A fresh home: the language chosen and no about window, nothing else.
freshhome() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/Vimrano"
  printf 'LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n' >"$home/Vimrano/Vimrano.ini"
  echo "$home"
}
# What a teacher's home holds besides, added to a home the board has run in ($1).
teacherhome() {
  local v="$1/Vimrano" i stem
  mkdir -p "$v/boards" "$v/paper"
  convert -size 1920x1080 xc:white -fill none -strokewidth 5 \
    -stroke '#0000ff' -draw 'path "M 100,200 C 300,50 500,350 700,200 S 1100,50 1300,300"' \
    -stroke '#ff0000' -draw 'line 150,600 1700,650' -draw 'circle 1400,500 1550,500' \
    -stroke '#008000' -draw 'polyline 200,900 400,700 600,950 800,720 1000,980' \
    -stroke black -strokewidth 3 -draw 'rectangle 1100,750 1800,1050' \
    \( -size 520x360 -seed 7 plasma:fractal \) -geometry +1150+120 -composite \
    -depth 8 "PNG24:$v/boards/ink.png"
  for i in $(seq 0 11); do
    stem=$(printf '%s/boards/board%03d' "$v" "$i")
    convert "$v/boards/ink.png" -roll "+$((i * 37))+$((i * 23))" "PNG24:$stem.png"
    printf '%s\r\n' "$((i % 5))" >"$stem.pst"
    convert "$stem.png" -crop 1620x1080+0+0 -resize '120x80!' "PNG24:$stem.tmb.png"
  done
  mv "$v/boards/ink.png" "$v/boards/currentboard.png"
  printf '2\r\n' >"$v/boards/currentboard.pst"
  convert -size 1920x1080 gradient:'#fffff0-#e0f0ff' "PNG24:$v/paper/sky.png"
}
# One start: prints "map drawn faults cpu" ("- - - -" when it failed). $1 home, then the program.
# The keyboard program a start begins ends with the board (its lifeline); any left are ended last.
onerun() {
  local home=$1 runtime
  shift
  runtime=$(mktemp -d "$work/run.XXXXXX")
  DISPLAY=$server "$watch" --drawn --work env DISPLAY="$server" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=xcb "$@" || echo "- - - -"
}
median() { grep -v '^-' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
range() { grep -v '^-' | sort -g | awk 'NR==1 {a=$1} {b=$1} END {print a "-" b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

# The starts of each round: name, program, home ("fresh": a new one each time).
names=(bare fresh warm) programs=("$bare" "$program" "$program")
warmhome=$(freshhome)
onerun "$warmhome" "$program" >/dev/null
teacherhome "$warmhome"
homes=(fresh fresh "$warmhome")
if [ -n "$other" ]; then
  otherhome=$(freshhome)
  onerun "$otherhome" "$other" >/dev/null
  teacherhome "$otherhome"
  names+=(fresh-2nd warm-2nd) programs+=("$other" "$other") homes+=(fresh "$otherhome")
fi
declare -A figures
for r in $(seq "$rounds"); do
  line="round $r:"
  for k in "${!names[@]}"; do
    home=${homes[$k]}
    [ "$home" != fresh ] || home=$(freshhome)
    read -r m d f c < <(onerun "$home" "${programs[$k]}")
    figures[${names[$k]},map]+="$m"$'\n' figures[${names[$k]},drawn]+="$d"$'\n'
    figures[${names[$k]},faults]+="$f"$'\n' figures[${names[$k]},cpu]+="$c"$'\n'
    line+=" ${names[$k]} map $m drawn $d ms faults $f cpu $c ms;"
  done
  echo "$line"
done
echo
echo "medians of $rounds (range), map and drawn in ms, faults and processor time at the map:"
for n in "${names[@]}"; do
  out="$n:"
  for f in map drawn faults cpu; do
    med=$(printf '%s' "${figures[$n,$f]}" | median)
    out+=" $f $med ($(printf '%s' "${figures[$n,$f]}" | range))"
    if [ "$n" != bare ]; then
      out+=" = $(ratio "$med" "$(printf '%s' "${figures[bare,$f]}" | median)")x"
    fi
  done
  echo "$out"
done
