#!/usr/bin/env bash
# Installs what is needed, builds, and opens the client's window, with the
# menu-bar program's status item beside it, against the stand-ins: velmorad
# (the sync service) on a private socket and velmora-pages (the maker's pages)
# on a free loopback port. Nothing of the real system is touched: a private
# machine root and home hold every file.
# With a display the window opens there; without one it runs under Xvfb and a
# screenshot of the window is saved and its path printed.
#   VELMORA_RUN_SECONDS  how long the window stays without a display (default 12)
#   VELMORA_SKIP_SETUP=1 skip installing and building
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then
    bash "$top/scripts/install-deps.sh"
    bash "$top/scripts/build.sh"
fi
bin="${VELMORA_BUILD:-$top/build}/bin"

root="$(mktemp -d /tmp/velmora-demo-XXXXXX)"
export VELMORA_ROOT="$root/root" HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" \
       XDG_DATA_HOME="$root/home/.local/share" XDG_STATE_HOME="$root/home/.local/state" \
       XDG_RUNTIME_DIR="$root/run"
mkdir -p "$VELMORA_ROOT/var/run" "$VELMORA_ROOT/etc/velmora" "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$root"; }
trap cleanup EXIT

"$bin/velmorad" --record "$root/velmorad-record.txt" &
pids+=($!)
"$bin/velmora-pages" --port-file "$root/pages-port" > "$root/pages.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$VELMORA_ROOT/var/run/com.korvex.velmorad.socket" ] && [ -s "$root/pages-port" ] && break; sleep 0.1; done
port="$(cat "$root/pages-port")"
site="http://127.0.0.1:$port"
cat > "$VELMORA_ROOT/etc/velmora/velmora_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<velmoraConfig>
  <mainPageURL value="$site/app"/>
  <checkStatusURL value="$site/1/client/blacklist.json"/>
</velmoraConfig>
XML
echo "Stand-in service: $VELMORA_ROOT/var/run/com.korvex.velmorad.socket; stand-in pages: $site/app"

if [ -n "${DISPLAY:-}" ]; then
    "$bin/VelmoraMenubar" &
    pids+=($!)
    "$bin/VelmoraClient" "$@"
    exit 0
fi

shot="${VELMORA_SCREENSHOT:-$top/velmora-window.png}"
seconds="${VELMORA_RUN_SECONDS:-12}"
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash -c '
    "$1/VelmoraMenubar" --run-for "$2" &
    menubar=$!
    "$1/VelmoraClient" --run-for "$2" "${@:4}" &
    client=$!
    sleep $(( $2 - 3 ))
    import -window root "$3"
    wait $client
    wait $menubar
' run "$bin" "$seconds" "$shot" "$@"
echo "No display: the window ran under Xvfb; screenshot: $shot"
