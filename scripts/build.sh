#!/usr/bin/env bash
# Configures and builds everything into ./build (or $VELMORA_BUILD).
# Under CI (CI set) the debug information is lean: no variable tracking, which
# builds faster (VELMORA_DEBUG_INFO=full|lean overrides), and the test code is
# compiled at -O1 (VELMORA_TEST_OPTIMIZATION overrides; empty keeps -O2).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
debug_info="${VELMORA_DEBUG_INFO:-$([ -n "${CI:-}" ] && echo lean || echo full)}"
test_optimization="${VELMORA_TEST_OPTIMIZATION-$([ -n "${CI:-}" ] && echo -O1 || true)}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMORA_DEBUG_INFO="$debug_info" -DVELMORA_TEST_OPTIMIZATION="$test_optimization" >/dev/null
cmake --build "$build" -j "$(nproc)"
