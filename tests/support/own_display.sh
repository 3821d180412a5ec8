#!/usr/bin/env bash
# Runs one window suite on an X server and a session bus of its own:
#   own_display.sh PROGRAM [ARGUMENTS...]
# Suites that send real input (xdotool, XTest) or read the screen cannot share a display with
# another suite running at the same time; with a display each, CTest runs them side by side. The
# X server picks a free display number itself (-displayfd), so two suites starting at the same
# moment never race for one. The program's exit status is this script's.
set -euo pipefail

work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server writes its display number to the pipe once it accepts connections; if it fails to
# start, the pipe closes empty.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
server=$!
display=
read -r -t 60 display <"$work/display" || true
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "own_display.sh: the X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

status=0
DISPLAY=:$display dbus-run-session -- "$@" || status=$?
exit "$status"
