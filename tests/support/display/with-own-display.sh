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
# these run at once. The screen is 1280x1024 at 24 bits unless
# VELMORA_TEST_SCREEN gives another (WIDTHxHEIGHTxDEPTH), for a test that
# must hold on a smaller monitor. The program's exit status is this script's.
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

# start VARIABLE NAME COMMAND...: starts COMMAND in the background with its
# descriptor 3 on a pipe, its process id in VARIABLE (for the clean-up), and
# puts the first line it writes there in `answer`. A COMMAND that closes the
# pipe without a line did not start: its output is said and this fails.
start() {
  local variable=$1 name=$2
  shift 2
  mkfifo "$dir/$name"
  "$@" 3>"$dir/$name" </dev/null >"$dir/$name.log" 2>&1 &
  printf -v "$variable" '%s' "$!"
  answer=""
  read -r answer <"$dir/$name" || true
  if [ -z "$answer" ]; then
    echo "with-own-display: $name did not start:" >&2
    cat "$dir/$name.log" >&2
    return 1
  fi
}

# Xvfb writes the display's number once it takes connections.
start xvfb Xvfb Xvfb -displayfd 3 -screen 0 "${VELMORA_TEST_SCREEN:-1280x1024x24}" -nolisten tcp -noreset || exit 1
export DISPLAY=":$answer"
unset XAUTHORITY

# The bus daemon stays this script's child (no --fork), with its output
# (and that of what it starts, such as the accessibility bus) kept off the
# test's own, so nothing it leaves behind holds the test's output open. What
# it starts keeps its sockets in a runtime folder of its own: the
# accessibility bus otherwise takes one fixed path for every bus of the user.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
  mkdir -m 0700 "$dir/runtime"
  start bus dbus-daemon env XDG_RUNTIME_DIR="$dir/runtime" \
    dbus-daemon --session --nofork --nopidfile --print-address=3 || exit 1
  export DBUS_SESSION_BUS_ADDRESS="$answer"
fi

"$@" &
program=$!
wait "$program"
status=$?
program=""
exit "$status"
