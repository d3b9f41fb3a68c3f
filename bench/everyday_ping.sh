#!/usr/bin/env bash
# The window's answers through the teacher's everyday actions at the panel, before and after:
# for each paper chosen from the paper list, a choice from the pen width and grid mode lists, the
# panel growing back from its one button, every other button of the panel tapped (its window
# opened and closed, or its act done), each page of a gallery of 200 boards of 1920 x 1080 and
# five of 6000 x 4000, and the 3D window turning (a drag, its turning sliders' arrows held), the
# longest time the board window left the window manager's ping unanswered. Runs the x11 test
# mainwindow_everydayping_x11_test (it prints a "figure:" line per action) in two build folders,
# RUNS times each (default 3), and prints each action's worst figure of its runs on either side
# and their ratio (after / before); an action done more than once in a run (the gallery's pages)
# counts with its worst. The tools' own longest work (graphers, QR message, file chooser) is
# measured by bench_windowping.
# Usage: bench/everyday_ping.sh BEFORE-BUILD AFTER-BUILD [RUNS]
#   each build: a Release build with vimrano, kolvex and mainwindow_everydayping_x11_test (for a
#   build of a commit without the test, copy tests/mainwindow/everydayping_x11_test.cpp and its
#   lines of tests/mainwindow/CMakeLists.txt into its sources)
set -euo pipefail
before=${1:?before build folder} after=${2:?after build folder} runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in before after; do
  dir=${!side}
  : >"$work/$side"
  for ((i = 0; i < runs; i++)); do
    (cd "$dir" && ./tests/support/xserverrun ./tests/mainwindow/mainwindow_everydayping_x11_test 2>/dev/null || true) |
      sed -n 's/^figure: //p' >>"$work/$side"
  done
done
# "ACTION: longest unanswered ping P ms"
python3 - "$work/before" "$work/after" <<'PY'
import re, sys
def read(path):
    out, order = {}, []
    for line in open(path):
        m = re.match(r"(.*): longest unanswered ping (\d+) ms", line)
        if m:
            key = m.group(1)
            if key not in out:
                order.append(key)
            out[key] = max(int(m.group(2)), out.get(key, 0))
    return out, order
(b, order), (a, more) = read(sys.argv[1]), read(sys.argv[2])
order += [k for k in more if k not in order]
print(f"{'action':50} {'ping before':>11} {'after':>6} {'ratio':>6}")
for key in order:
    pb, pa = b.get(key), a.get(key)
    f = lambda v: "-" if v is None else str(v)
    r = f"{pa / pb:.2f}" if pb and pa is not None else "-"
    print(f"{key:50} {f(pb):>11} {f(pa):>6} {r:>6}")
PY
