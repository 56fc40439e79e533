#!/usr/bin/env bash
# Builds the tests of the engine, the music model, the music window and the
# program ending (ctest labels engine, musicmodel, musicui) with
# ThreadSanitizer, with the programs they run, and runs them.
#
#   scripts/tsan.sh [CTEST-ARGUMENT...]               build, then run those tests
#   scripts/tsan.sh --build-only [CTEST-ARGUMENT...]  build only
#   scripts/tsan.sh --tests [CTEST-ARGUMENT...]       the tests it runs
#   scripts/tsan.sh --programs [CTEST-ARGUMENT...]    the programs it builds for them
#
# The ctest arguments it takes: -R REGEX and -E REGEX choose fewer tests (and
# only their programs are built), -j N runs more at once, --repeat,
# -V/--verbose, --output-on-failure.
#
# The build goes to build-tsan/ (or $VELMORA_TSAN_BUILD) with the normal
# compiler and -fsanitize=thread; $VELMORA_TSAN_JOBS compiles at once (4
# unless set). Only the test programs of the chosen tests are built, with
# what they start (their ctest dependencies). The tests run under a virtual X
# display with a private D-Bus session, as CI runs them. ThreadSanitizer
# checks our code, not the uninstrumented libraries (see TSAN_OPTIONS below),
# with the suppressions of scripts/tsan-suppressions.txt (each says why it is
# there). A report of ThreadSanitizer fails the test that made it
# (halt_on_error); the reports are also kept in build-tsan/tsan-reports/ (one
# file per process).
# ThreadSanitizer slows programs 5 to 15 times: ctest's time limits are
# multiplied by $VELMORA_TSAN_TIMEOUT_SCALE (4 unless set). A few tests are
# left out of the run, each for the reason written beside it below.
#
# Exit status: 0 when every test passed with no report, 1 when one failed or
# reported, 2 for a wrong use or a build that failed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_TSAN_BUILD:-$top/build-tsan}"
jobs="${VELMORA_TSAN_JOBS:-4}"
scale="${VELMORA_TSAN_TIMEOUT_SCALE:-4}"
labels='^(engine|musicmodel|musicui)$'

# Tests left out of the run, each with its reason.
left_out=(
  # Measures that the main loop is never held 100 ms while a stalled watch's
  # screen goes idle: a bound on time that ThreadSanitizer's slowing of every
  # access breaks on its own (461 ms seen with nothing held).
  music_flow_idle_close_test
  # Runs every benchmark, right and broken on purpose; the crash benchmark's
  # child crashes on purpose, which ThreadSanitizer takes for an error of its
  # own (it ends the child, so no dump and no SIGSEGV): the benchmarks' code is
  # race-checked by the tests of what they run.
  bench_verdict_test
)

usage() {
  echo "usage: scripts/tsan.sh [--build-only | --tests | --programs] [-R REGEX] [-E REGEX] [-j N] [--repeat MODE:N]"
  echo "                       [-V] [--output-on-failure]"
}
fail() { echo "scripts/tsan.sh: $1" >&2; exit 2; }

mode=run
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --build-only) mode=build; shift ;;
  --tests) mode=list; shift ;;
  --programs) mode=programs; shift ;;
esac
# What chooses the tests (-R, -E) and what only changes how they run.
choose=()
exclude=""
for name in "${left_out[@]}"; do exclude="${exclude:+$exclude|}^$name\$"; done
run_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -R|--tests-regex)
      [ $# -ge 2 ] || fail "$1 needs a regular expression"
      choose+=(-R "$2"); shift 2 ;;
    -E|--exclude-regex)
      [ $# -ge 2 ] || fail "$1 needs a regular expression"
      exclude="${exclude:+$exclude|}$2"; shift 2 ;;
    -j|--parallel|--repeat)
      [ $# -ge 2 ] || fail "$1 needs a value"
      run_args+=("$1" "$2"); shift 2 ;;
    -j*|-V|--verbose|--output-on-failure) run_args+=("$1"); shift ;;
    -*) echo "scripts/tsan.sh: unknown option \"$1\"" >&2; usage >&2; exit 2 ;;
    *) echo "scripts/tsan.sh: unexpected argument \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
done
[ -z "$exclude" ] || choose+=(-E "$exclude")
for tool in cmake ninja ctest; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "VELMORA_TSAN_JOBS must be a whole number above 0, not \"$jobs\""
[[ "$scale" =~ ^[1-9][0-9]*$ ]] || fail "VELMORA_TSAN_TIMEOUT_SCALE must be a whole number above 0, not \"$scale\""

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=thread -fno-omit-frame-pointer"
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
     -DVELMORA_DEBUG_INFO=lean -DVELMORA_TEST_CODE_FLAGS='-O1;-g1' -DVELMORA_TEST_TIMEOUT_SCALE="$scale" \
     -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
     -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null; then
  fail "configuring $build failed"
fi

chosen() { (cd "$build" && ctest -N -L "$labels" "${choose[@]}") | sed -n 's/^ *Test *#[0-9]*: //p'; }
if [ "$mode" = list ]; then
  chosen
  exit 0
fi
# The programs the chosen tests run: the words of their commands that are
# programs of this build. The commands are read from the test files CMake
# wrote (add_test lines, one a test): ctest itself shows a command without
# its program until that program is built, as none is in a new build folder.
programs="$(find "$build" -name CTestTestfile.cmake -exec cat {} + |
  awk -v names="$(chosen | tr '\n' ' ')" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted["add_test([=[" list[i] "]=]"] = 1 }
    ($1 in wanted) { $1 = ""; sub(/\)$/, ""); print }' |
  tr -d '"' | tr ' ' '\n' | sed -n "s|^$build/bin/||p" | sort -u)"
[ -n "$programs" ] || fail "no test of labels engine, musicmodel or musicui is chosen"
if [ "$mode" = programs ]; then
  echo "$programs"
  exit 0
fi
# shellcheck disable=SC2086 # one target a word
if ! cmake --build "$build" -j "$jobs" --target $programs; then
  fail "building $build failed"
fi
[ "$mode" = run ] || exit 0

for tool in dbus-run-session xvfb-run; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Each process writes its reports to a file of its own (the run names the
# folder at its end); halt_on_error makes the first one fail its test.
# ignore_noninstrumented_modules: the libraries (GLib, GIO, GTK, WebKit,
# fontconfig...) are not built with ThreadSanitizer, so it sees none of their
# own accesses and none of their locks (GLib's GMutex is a bare futex), only
# their calls to the C library (malloc, free, memcpy, strcmp...). Those calls
# read as racing each time a library hands memory from one of its threads to
# another (GDBus's worker to the main loop, WebKit's and GTK's pools, fonts,
# dconf): thousands of reports, none with our code on either side. With it
# only the calls our code makes are checked; every access of our code stays
# checked, also when a library runs it (our work run by the main loop), and
# platform_event_loop_hand_over_test fails if a race of ours across the
# hand-over to a loop is no longer reported.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1 \
history_size=4 ignore_noninstrumented_modules=1 log_path=$reports/report ${TSAN_OPTIONS:-}"
status=0
(cd "$build" && dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest -L "$labels" "${choose[@]}" --output-on-failure "${run_args[@]}") || status=$?
found="$(find "$reports" -type f | wc -l)"
if [ "$found" != 0 ]; then
  echo "scripts/tsan.sh: $found process(es) reported; the reports are in $reports" >&2
  exit 1
fi
[ "$status" = 0 ] || exit 1
echo "scripts/tsan.sh: every test passed with no report"
