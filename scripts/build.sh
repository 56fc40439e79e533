#!/usr/bin/env bash
# Configures and builds everything into ./build (or $VELMORA_BUILD).
# Under CI (CI set) the debug information is lean: no variable tracking, which
# builds faster (VELMORA_DEBUG_INFO=full|lean overrides), and the test code is
# compiled at -O1 without debug information (VELMORA_TEST_CODE_FLAGS, a
# semicolon list, overrides; empty keeps the product's flags).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
debug_info="${VELMORA_DEBUG_INFO:-$([ -n "${CI:-}" ] && echo lean || echo full)}"
test_flags="${VELMORA_TEST_CODE_FLAGS-$([ -n "${CI:-}" ] && echo '-O1;-g0' || true)}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMORA_DEBUG_INFO="$debug_info" -DVELMORA_TEST_CODE_FLAGS="$test_flags" >/dev/null
cmake --build "$build" -j "$(nproc)"
