#!/usr/bin/env bash
# with-own-display.sh PROGRAM [ARGS...]
#
# Runs one test program on an X display and a D-Bus session bus of its own,
# then stops both by process id. Tests run side by side: on one shared
# display their windows overlap (a pixel read from the screen may be another
# test's window) and one accessibility bus lists every test's program. Only
# what the run provides is made private: without DISPLAY the program runs on
# no display (and its display tests skip), without a session bus on none.
# Xvfb chooses a free display number itself (-displayfd), so any number of
# these run at once. The program's exit status is this script's.
set -uo pipefail

if [ -z "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
  exec "$@"
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX")"
xvfb=""
bus=""
program=""
cleanup() {
  for pid in $program $bus $xvfb; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb writes the display's number to the pipe once it takes connections;
# it closes the pipe without a number when it cannot start.
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
xvfb=$!
number=""
read -r number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "with-own-display: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset XAUTHORITY

# The bus daemon stays this script's child (no --fork), with its output
# (and that of what it starts, such as the accessibility bus) kept off the
# test's own, so nothing it leaves behind holds the test's output open. What
# it starts keeps its sockets in a runtime folder of its own: the
# accessibility bus otherwise takes one fixed path for every bus of the user.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
  mkfifo "$dir/bus"
  mkdir -m 0700 "$dir/runtime"
  XDG_RUNTIME_DIR="$dir/runtime" dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$dir/bus" </dev/null >"$dir/dbus.log" 2>&1 &
  bus=$!
  address=""
  read -r address <"$dir/bus" || true
  if [ -z "$address" ]; then
    echo "with-own-display: the session bus did not start:" >&2
    cat "$dir/dbus.log" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
fi

"$@" &
program=$!
wait "$program"
status=$?
program=""
exit "$status"
