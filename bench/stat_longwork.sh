#!/usr/bin/env bash
# The statistics window's long work on a data file of 790,000 rows, before and after: for the
# first read and each long analysis, the longest time the window left the window manager's ping
# unanswered and the time from SIGTERM to the program's exit, at the moments the x11 test
# mainwindow_statlongwork_x11_test sends its signal. Runs that test (it prints a "figure:" line
# per moment) in two build folders and prints both figures and their ratio (after / before).
# Usage: bench/stat_longwork.sh BEFORE-BUILD AFTER-BUILD [test filter]
#   each build: a Release build with vimrano, kolvex and mainwindow_statlongwork_x11_test
#   test filter: a ctest regular expression (default: every statlongwork test)
set -euo pipefail
before=${1:?before build folder} after=${2:?after build folder} filter=${3:-^statlongwork\\.}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in before after; do
  dir=${!side}
  (cd "$dir" && ctest -R "$filter" -V 2>/dev/null || true) | sed -n 's/.*figure: //p' >"$work/$side"
done
# "TASK, signal N ms in: longest unanswered ping P ms, ended E ms after the signal", and for the
# analyses "TASK, the first show: longest unanswered ping P ms" (listed as signal -1, no end).
python3 - "$work/before" "$work/after" <<'PY'
import re, sys
def read(path):
    out = {}
    for line in open(path):
        m = re.match(r"(.*), signal (\d+) ms in: longest unanswered ping (\d+) ms, ended (\d+) ms", line)
        if m:
            out[(m.group(1), int(m.group(2)))] = (int(m.group(3)), int(m.group(4)))
            continue
        m = re.match(r"(.*), the first show: longest unanswered ping (\d+) ms", line)
        if m:
            key = (m.group(1), -1)
            out[key] = (max(int(m.group(2)), out.get(key, (0, None))[0]), None)
    return out
b, a = read(sys.argv[1]), read(sys.argv[2])
print(f"{'task, signal':55} {'ping before':>11} {'after':>6} {'ratio':>6} {'end before':>10} {'after':>6} {'ratio':>6}")
for key in sorted(set(b) | set(a)):
    pb, eb = b.get(key, (None, None))
    pa, ea = a.get(key, (None, None))
    r = lambda x, y: f"{y / x:.2f}" if x and y is not None else "-"
    f = lambda v: "-" if v is None else str(v)
    print(f"{key[0] + ', ' + str(key[1]) + ' ms':55} {f(pb):>11} {f(pa):>6} {r(pb, pa):>6} {f(eb):>10} {f(ea):>6} {r(eb, ea):>6}")
PY
