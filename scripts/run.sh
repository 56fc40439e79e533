#!/usr/bin/env bash
# Installs what is needed, builds, and runs the programs' main job against the
# stand-in sync service: velmorad listens on a private socket, VelmoraClient
# opens its sessions to it, follows its status and logs through it, and both
# print what they do.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
bin="${VELMORA_BUILD:-$top/build}/bin"

# A private machine root and home, so nothing of the real system is touched.
root="$(mktemp -d /tmp/velmora-demo-XXXXXX)"
export VELMORA_ROOT="$root/root" HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" \
       XDG_DATA_HOME="$root/home/.local/share" XDG_STATE_HOME="$root/home/.local/state" \
       XDG_RUNTIME_DIR="$root/run"
mkdir -p "$VELMORA_ROOT/var/run" "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
record="$root/velmorad-record.txt"

"$bin/velmorad" --verbose --record "$record" &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -rf "$root"' EXIT
for _ in $(seq 50); do [ -S "$VELMORA_ROOT/var/run/com.korvex.velmorad.socket" ] && break; sleep 0.1; done

"$bin/VelmoraClient" --run-for "${VELMORA_RUN_SECONDS:-5}" "$@"

echo
echo "== What the stand-in service received =="
cat "$record"
