#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer and runs the tests of
# the engine, the music model, the music window and the program ending (ctest
# labels engine, musicmodel, musicui).
#
#   scripts/tsan.sh [CTEST-ARGUMENT...]   build, then run those tests
#   scripts/tsan.sh --build-only          build only
#   scripts/tsan.sh --tests               the tests it runs
#
# The build goes to build-tsan/ (or $VELMORA_TSAN_BUILD) with the normal
# compiler and -fsanitize=thread; $VELMORA_TSAN_JOBS compiles at once (4
# unless set). The tests run under a virtual X display with a private D-Bus
# session, as CI runs them, with the suppressions of
# scripts/tsan-suppressions.txt (each says why it is there). A report of
# ThreadSanitizer fails the test that made it (halt_on_error); the reports are
# also kept in build-tsan/tsan-reports/ (one file per process). Arguments
# after the options go to ctest (-R REGEX runs fewer tests, -j N more at once).
# ThreadSanitizer slows programs 5 to 15 times: ctest's time limits are
# multiplied by $VELMORA_TSAN_TIMEOUT_SCALE (4 unless set).
#
# Exit status: 0 when every test passed with no report, 1 when one failed or
# reported, 2 for a wrong use or a build that failed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_TSAN_BUILD:-$top/build-tsan}"
jobs="${VELMORA_TSAN_JOBS:-4}"
scale="${VELMORA_TSAN_TIMEOUT_SCALE:-4}"
labels='^(engine|musicmodel|musicui)$'

usage() {
  echo "usage: scripts/tsan.sh [--build-only | --tests | CTEST-ARGUMENT...]"
}

build_only=0
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --build-only) build_only=1; shift ;;
  --tests)
    [ -f "$build/CTestTestfile.cmake" ] || {
      echo "scripts/tsan.sh: $build is not built yet; run scripts/tsan.sh --build-only first" >&2
      exit 2
    }
    cd "$build" && ctest -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: //p'
    exit 0 ;;
  -*) case "$1" in -R|-E|-j|--repeat|-V|--verbose|--output-on-failure|-j*) ;; *)
        echo "scripts/tsan.sh: unknown option \"$1\"" >&2; usage >&2; exit 2 ;; esac ;;
esac
for tool in cmake ninja ctest; do
  command -v "$tool" >/dev/null || { echo "scripts/tsan.sh: $tool is not installed" >&2; exit 2; }
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/tsan.sh: VELMORA_TSAN_JOBS must be a whole number above 0, not \"$jobs\"" >&2
  exit 2
fi
if ! [[ "$scale" =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/tsan.sh: VELMORA_TSAN_TIMEOUT_SCALE must be a whole number above 0, not \"$scale\"" >&2
  exit 2
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=thread -fno-omit-frame-pointer"
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
     -DVELMORA_DEBUG_INFO=lean -DVELMORA_TEST_CODE_FLAGS='-O1;-g1' -DVELMORA_TEST_TIMEOUT_SCALE="$scale" \
     -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
     -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null; then
  echo "scripts/tsan.sh: configuring $build failed" >&2
  exit 2
fi
if ! cmake --build "$build" -j "$jobs"; then
  echo "scripts/tsan.sh: building $build failed" >&2
  exit 2
fi
[ "$build_only" = 0 ] || exit 0

for tool in dbus-run-session xvfb-run; do
  command -v "$tool" >/dev/null || { echo "scripts/tsan.sh: $tool is not installed" >&2; exit 2; }
done
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Each process writes its reports to a file of its own; halt_on_error makes
# the first one fail the test, with the report in its output.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1 \
history_size=4 log_path=$reports/report ${TSAN_OPTIONS:-}"
# Each process echoes its report on standard error too (log_path takes it away).
status=0
(cd "$build" && dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest -L "$labels" --output-on-failure "$@") || status=$?
found="$(find "$reports" -type f | wc -l)"
if [ "$found" != 0 ]; then
  echo "scripts/tsan.sh: $found process(es) reported; the reports are in $reports" >&2
  exit 1
fi
[ "$status" = 0 ] || exit 1
echo "scripts/tsan.sh: every test passed with no report"
