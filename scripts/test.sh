#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Tests that open
# windows run under a virtual X display with a private D-Bus session.
# Then lists the tests that skipped, with their reasons, and fails when one
# skipped for want of something this run provides (a display, a D-Bus
# session, an installed package; root when run as root): see
# scripts/skip-reasons-provided*.txt.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build="${VELMORA_BUILD:-$top/build}"
cd "$build"
rm -rf test-results
mkdir -p test-results
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee "$log" || status=$?

provided=(--fail-on "$top/scripts/skip-reasons-provided.txt")
[ "$(id -u)" = 0 ] && provided+=(--fail-on "$top/scripts/skip-reasons-provided-root.txt")
skips=0
"$build/bin/test-skips" "${provided[@]}" test-results | tee -a "$log" || skips=$?

# The closing line counts what ran: ctest's failures and the skips that
# should not have been.
summary="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
if [ -n "$summary" ]; then
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
  total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")"
  skipped="$(grep -cE '^(skipped|SKIPPED, BUT PROVIDED): ' "$log" || true)"
  echo "tests: $((total - failed)) passed, $failed failed, $skipped skipped"
fi
[ "$status" = 0 ] || exit "$status"
[ "$skips" = 0 ] || { echo "some tests skipped for want of what this run provides (listed above)"; exit 1; }
