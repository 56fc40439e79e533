#!/usr/bin/env bash
# Waits until a watch holds a playlist whole, reading it only (WebDAV GET and
# PROPFIND through watch-dav, never a write, so a sync under way is left
# alone): the watch's list of playlists names it, its playlist file names
# TRACKS tracks, and its folder holds that many track files.
#   wait-for-watch.sh BIN-DIR WATCH-URL PSK-FILE NAME TRACKS [SECONDS]
# Exit 0 once it does; 1, with what the watch held last, when SECONDS
# (default 300) passed first.
set -euo pipefail
bin="$1" url="$2" psk="$3" name="$4" tracks="$5" seconds="${6:-300}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dav() { "$bin/watch-dav" --psk-file "$psk" "$url" "$@"; }

# The folder of the playlist NAME that the list of playlists names, if any.
playlist_folder() {
    dav get /personal/playlists.jspf "$scratch/list" > /dev/null 2>&1 || return 1
    grep -o "\"location\":\[\"[^\"/]*/playlist.jspf\"\],\"title\":\"$name\"" "$scratch/list" |
        sed 's/^"location":\["\([^"/]*\)\/.*/\1/' | head -n 1
}

whole() {
    local folder
    folder="$(playlist_folder)" && [ -n "$folder" ] || return 1
    dav get "/personal/$folder/playlist.jspf" "$scratch/playlist" > /dev/null 2>&1 || return 1
    grep -q "\"numTracks\":$tracks[,}]" "$scratch/playlist" || return 1
    [ "$(dav ls "/personal/$folder" 2>/dev/null | grep -c '\.sbc$')" -eq "$tracks" ]
}

deadline=$((SECONDS + seconds))
until whole; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "wait-for-watch: after ${seconds}s the watch does not hold \"$name\" with $tracks tracks; it holds:" >&2
        dav ls /personal >&2 || true
        exit 1
    fi
    sleep 0.5
done
