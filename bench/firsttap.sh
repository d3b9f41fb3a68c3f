#!/usr/bin/env bash
# The teacher's first tap after the board shows: for each desktop named, the program is started
# `starts` times for each moment after the board's map (milliseconds), and a finger's tap on the
# control panel's calculator button comes that long after the map; prints whether each start's tap
# opened the calculator, and at each moment how many did, as "landed/shown". Runs the test of
# tests/mainwindow/firsttap_x11_test.cpp with the counts widened, each desktop started once by the
# tests' starter.
# Usage: bench/firsttap.sh [build folder] [starts] [moments] [desktop ...]
#   bench/firsttap.sh build 20 0,200,500,2500 openbox xfce
set -euo pipefail
build=${1:-build}
starts=${2:-20}
moments=${3:-0,200,500,2500}
shift $(($# < 3 ? $# : 3))
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=(openbox xfce)
test="$build/tests/mainwindow/mainwindow_firsttap_x11_test"
starter="$build/tests/support/xserverrun"
[ -x "$test" ] && [ -x "$starter" ] || { echo "missing $test or $starter (build mainwindow_firsttap_x11_test)" >&2; exit 2; }
for desktop in "${desktops[@]}"; do
  # A lost tap is known once the calculator has not come for a while; 15 s is ample here.
  VIMRANO_TEST_DESKTOP=$desktop QT_QPA_PLATFORM=xcb VIMRANO_FIRSTTAP_STARTS=$starts \
    VIMRANO_FIRSTTAP_DELAYS=$moments VIMRANO_FIRSTTAP_WAIT=${VIMRANO_FIRSTTAP_WAIT:-15} \
    "$starter" "$test" --gtest_filter=firsttap.atapontheboardsfirstmomentsopensthecalculator 2>/dev/null | grep --line-buffered '^firsttap ' || true
done
