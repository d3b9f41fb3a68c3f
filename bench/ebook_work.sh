#!/usr/bin/env bash
# The e-book's long work on the real program, for a build and optionally another build of the
# program to compare with (the one before the change): for each task (a book of huge pages, the
# largest the machine's picture budget takes, opened at natural size; "print all" of a 400-page
# book to a PDF file; packing a book whose every open waits 150 ms; the viewer opened over a
# shelf of 300 books) its own time and the longest ping of the window manager it left unanswered,
# the longest ping of each everyday action over that shelf, and the time from SIGTERM to the
# exit at several moments of each. Prints the figures of each program and the ratios of the
# tasks' times (other / this).
# Usage: bench/ebook_work.sh [build folder] [other vimrano program]
#   build folder: a build with mainwindow_ebook_x11_test, vimrano and kolvex (default build)
#   needs xdotool, xdpyinfo, pdfinfo, pdftoppm and an X server binary for tests/support/xserverrun
set -uo pipefail
build=${1:-build}
other=${2:-}
test="$build/tests/mainwindow/mainwindow_ebook_x11_test"
starter="$build/tests/support/xserverrun"
for f in "$test" "$starter"; do
  [ -x "$f" ] || { echo "missing $f (build mainwindow_ebook_x11_test)" >&2; exit 2; }
done
figures() {
  VIMRANO_UNDER_TEST="$1" QT_QPA_PLATFORM=xcb "$starter" "$test" --gtest_also_run_disabled_tests \
    --gtest_filter='ebookprogram.*' 2>&1 | grep 'figure:'
}
now=$(figures "")
echo "this build:"; echo "$now"
[ -n "$other" ] || exit 0
before=$(figures "$other")
echo "the other program ($other):"; echo "$before"
echo "task time ratios (this / other):"
paste <(echo "$now" | grep 'figure: task' | sed 's/: [0-9]* ms.*//') \
      <(echo "$now" | grep 'figure: task' | sed -E 's/.*: ([0-9]+) ms,.*/\1/') \
      <(echo "$before" | grep 'figure: task' | sed -E 's/.*: ([0-9]+) ms,.*/\1/') |
  awk -F'\t' '{ printf "%s: %.2f\n", $1, ($3 > 0 ? $2 / $3 : 0) }'
