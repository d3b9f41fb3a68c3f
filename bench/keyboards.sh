# shellcheck shell=bash
# Shared by the bench scripts (sourced): the keyboard programs whose runtime folder matches a
# pattern (a whole-line grep pattern), one process number a line.
keyboardsof() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(basename "$(readlink "$p/exe" 2>/dev/null)")" = kolvex ] || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$1" && echo "${p#/proc/}"
  done
  return 0
}
# Ends the keyboard programs whose runtime folder matches the pattern.
endkeyboards() {
  local pid
  for pid in $(keyboardsof "$1"); do kill "$pid" 2>/dev/null || true; done
}
