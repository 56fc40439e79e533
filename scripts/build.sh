#!/usr/bin/env bash
# Configures and builds everything into ./build (or $VELMORA_BUILD).
# Under CI (CI set) the debug information is lean: no variable tracking, which
# builds faster (VELMORA_DEBUG_INFO=full|lean overrides).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
debug_info="${VELMORA_DEBUG_INFO:-$([ -n "${CI:-}" ] && echo lean || echo full)}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMORA_DEBUG_INFO="$debug_info" >/dev/null
cmake --build "$build" -j "$(nproc)"
