#!/usr/bin/env bash
# Installs what is needed, builds, and shows the product's main job against
# stand-ins: music carried from this computer to a watch by the client's
# music window.
# - Stand-ins: velmorad (the sync service) on a private socket, velmora-pages
#   (the maker's pages) and, through music-stand-ins, the tests' web API
#   (site-api) and watch (Apache with mod_dav behind stunnel, TLS with a
#   pre-shared key), all on loopback. The watch listens where the account's
#   record puts it (port 443 of a loopback address of its own, hence root),
#   with the key the web API hands out: the client finds it as it finds a
#   watch. The machine's configuration sends the client's web API calls to
#   the stand-in and trusts its test CA.
# - A small music folder: three generated tones, an M3U list "Tones" of two of
#   them and a user-made playlist "Evening" of two (music-library make).
# - music-library sign-in signs in with the stand-in's tokens into the
#   client's own stores and ticks "Evening"; the client then opens its music
#   window (VelmoraClient --music), whose main screen carries the ticked
#   playlist to the watch.
# With a display the window opens there, with the menu-bar program's status
# item beside it; the script waits for the client to end, then prints what
# the watch holds. Without one it runs under Xvfb, waits until the watch
# holds "Evening" whole, saves screenshots of the client's screen and of its
# music window, and prints their paths and what the watch holds.
# Nothing of the real system is touched: a private machine root and home
# hold every file, and are removed at the end.
#   VELMORA_OUTPUT DIR     where the screenshots go (default: the repository's folder)
#   VELMORA_WAIT_SECONDS   how long the transfer may take without a display (default 300)
#   VELMORA_BUILD DIR      the build tree (default: build/)
#   VELMORA_SKIP_SETUP=1   skip installing and building
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then
    bash "$top/scripts/install-deps.sh"
    bash "$top/scripts/build.sh"
fi
build="$(cd "${VELMORA_BUILD:-$top/build}" && pwd)"
bin="$build/bin"
out="${VELMORA_OUTPUT:-$top}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

root="$(mktemp -d /tmp/velmora-demo-XXXXXX)"
export VELMORA_ROOT="$root/root" HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" \
       XDG_DATA_HOME="$root/home/.local/share" XDG_STATE_HOME="$root/home/.local/state" \
       XDG_RUNTIME_DIR="$root/run" VELMORA_BUILD_DIR="$build"
mkdir -p "$VELMORA_ROOT/var/run" "$VELMORA_ROOT/etc/velmora" "$HOME" "$XDG_RUNTIME_DIR" "$root/stand-ins" "$root/music"
chmod 700 "$XDG_RUNTIME_DIR"
# The watch's server runs as "nobody" when started by root: it passes through this folder.
chmod 711 "$root"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$root"; }
trap cleanup EXIT
fail() { echo "run.sh: $*" >&2; exit 1; }

"$bin/velmorad" --record "$root/velmorad-record.txt" &
pids+=($!)
"$bin/velmora-pages" --port-file "$root/pages-port" > "$root/pages.log" &
pids+=($!)
"$bin/music-stand-ins" --folder "$root/stand-ins" > "$root/stand-ins.log" 2>&1 &
stand_ins=$!
pids+=($stand_ins)
for _ in $(seq 600); do
    [ -S "$VELMORA_ROOT/var/run/com.korvex.velmorad.socket" ] && [ -s "$root/pages-port" ] &&
        [ -s "$root/stand-ins/stand-ins.env" ] && break
    kill -0 "$stand_ins" 2>/dev/null || fail "the watch and web API stand-ins did not start: $(cat "$root/stand-ins.log")"
    sleep 0.1
done
[ -s "$root/stand-ins/stand-ins.env" ] || fail "the stand-ins did not come up in 60 s: $(cat "$root/stand-ins.log")"
# WATCH_URL, WATCH_PSK_FILE, SITE_API, SITE_CA, TOKEN_FILE
. "$root/stand-ins/stand-ins.env"
site="http://127.0.0.1:$(cat "$root/pages-port")"
cat > "$VELMORA_ROOT/etc/velmora/velmora_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<velmoraConfig>
  <mainPageURL value="$site/app"/>
  <checkStatusURL value="$site/1/client/blacklist.json"/>
  <webAPIURL value="$SITE_API"/>
  <webAPICAFile value="$SITE_CA"/>
</velmoraConfig>
XML
echo "Stand-in service: $VELMORA_ROOT/var/run/com.korvex.velmorad.socket; stand-in pages: $site/app"
echo "Stand-in watch: $WATCH_URL (TLS with a pre-shared key); stand-in web API: $SITE_API"

# The music folder, and the client signed in with "Evening" ticked.
music="$root/music"
for i in 1 2 3; do
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=$((220 * i)):duration=5" \
        -metadata title="Tone $i" -metadata artist="Stand-in" -c:a libmp3lame -b:a 128k "$music/tone$i.mp3"
done
printf '#EXTM3U\ntone1.mp3\ntone2.mp3\n' > "$music/Tones.m3u"
"$bin/music-library" make Evening "$music/tone3.mp3" "$music/tone1.mp3" > /dev/null
"$bin/music-library" --folder "$music" sign-in --token-file "$TOKEN_FILE" --site-api "$SITE_API" \
    --site-ca "$SITE_CA" --playlist Evening
client_args=(--music)

holds() {
    echo "The watch holds:"
    "$bin/watch-music" --psk-file "$WATCH_PSK_FILE" "$WATCH_URL" reload
}

if [ -n "${DISPLAY:-}" ]; then
    "$bin/VelmoraMenubar" &
    pids+=($!)
    "$bin/VelmoraClient" "${client_args[@]}" "$@" || true
    holds
    exit 0
fi

window_shot="$out/velmora-window.png"
music_shot="$out/velmora-music.png"
rm -f "$window_shot" "$music_shot"
wait_seconds="${VELMORA_WAIT_SECONDS:-300}"
client_log="$out/velmora-client.log"
record="$root/velmorad-record.txt"
export bin top wait_seconds window_shot music_shot client_log record WATCH_URL WATCH_PSK_FILE
status=0
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
    bound=$((wait_seconds + 60))
    "$bin/VelmoraMenubar" --run-for "$bound" > /dev/null &
    menubar=$!
    "$bin/VelmoraClient" --run-for "$bound" "$@" > "$client_log" 2>&1 &
    client=$!
    status=0
    bash "$top/scripts/wait-for-watch.sh" "$bin" "$WATCH_URL" "$WATCH_PSK_FILE" Evening 2 "$wait_seconds" || status=1
    # The window shows the end once the client has heard it (its log reaches the service).
    for _ in $(seq 300); do
        [ "$status" -eq 0 ] || break
        grep -q "\[KXPlaylistsSyncManager\] Sync finished" "$record" 2>/dev/null && break
        sleep 0.1
    done
    sleep 1  # the rows are redrawn from the plan that follows the end
    shots=0
    import -window root "$window_shot" || shots=2
    # The client'"'"'s window: its largest top-level window.
    window=$(xwininfo -root -children | grep "(\"VelmoraClient\" \"VelmoraClient\")" |
             sed "s/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)+.*/\2 \3 \1/" | sort -n -k1,1 -k2,2 | tail -n 1 | cut -d" " -f3)
    import -window "${window:-root}" "$music_shot" || shots=2
    kill -TERM "$client" "$menubar" 2>/dev/null || true
    wait "$client" "$menubar" || true
    [ "$status" -ne 0 ] && exit "$status"
    exit $shots
' run "${client_args[@]}" "$@" || status=$?
[ "$status" -ne 2 ] || fail "the screenshots could not be taken (ImageMagick's import, xwininfo)"
[ "$status" -eq 0 ] || fail "the music window did not carry \"Evening\" to the watch (see above and $client_log)"
echo "No display: the client ran under Xvfb and carried \"Evening\" to the watch."
echo "Screenshots: $window_shot (the client's screen), $music_shot (its music window); the client's output: $client_log"
holds
