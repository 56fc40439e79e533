#!/usr/bin/env bash
# Installs the build into a fresh prefix (cmake --install) and checks that
# programs, helper, policy, desktop files, icons and the login entry land
# where a Debian user expects them.
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/velmora-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
need() { if [ ! -e "$prefix/$1" ]; then echo "missing: $1"; fail=1; fi; }
for p in VelmoraClient VelmoraMenubar VelmoraDaemonHelper VelmoraRelaunchHelper; do
    need "bin/$p"
    [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p"; fail=1; }
done
[ -u "$prefix/bin/VelmoraDaemonHelper" ] || { echo "the service tool is not set-user-id"; fail=1; }
need share/polkit-1/actions/com.korvex.velmorad.policy
need share/applications/com.korvex.VelmoraClient.desktop
need share/applications/com.korvex.VelmoraMenubar.desktop
grep -qx 'MimeType=x-scheme-handler/korvex-connect;' "$prefix/share/applications/com.korvex.VelmoraClient.desktop" \
    || { echo "the client's desktop file lacks its URL scheme"; fail=1; }
for icon in connected disconnected alert; do
    need "share/icons/hicolor/scalable/status/menubaricon_$icon-symbolic.svg"
    need "share/velmora/icons/menubaricon_$icon-symbolic.svg"
done
need share/velmora/pages
need lib/velmora/web-extensions/libvelmora-webextension.so
need share/velmora/autostart/VelmoraMenubar.desktop
if command -v desktop-file-validate >/dev/null; then
    for f in "$prefix"/share/applications/*.desktop "$prefix"/share/velmora/autostart/*.desktop; do
        desktop-file-validate "$f" || fail=1
    done
fi
[ "$fail" = 0 ] && echo "installed as expected under $prefix"
exit "$fail"
