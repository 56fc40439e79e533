#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Tests that open
# windows run under a virtual X display with a private D-Bus session.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build="${VELMORA_BUILD:-$top/build}"
cd "$build"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$(nproc)" "$@"
