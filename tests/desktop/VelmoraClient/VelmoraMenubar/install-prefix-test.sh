#!/usr/bin/env bash
# Installs the build under two prefixes (cmake --install --prefix P, staged
# into a temporary folder with DESTDIR) and checks that every installed file
# that names a program names, by its absolute path, one installed under P:
# desktop and login entries (Exec, TryExec), D-Bus services (Exec), systemd
# units (ExecStart...) and polkit actions (exec.path).
set -euo pipefail
build="$1"
stage="$(mktemp -d /tmp/velmora-prefixes-XXXXXX)"
trap 'rm -rf "$stage"' EXIT

# The programs FILE names, one a line.
programs_named_in() {
    local keys='(Exec|TryExec|ExecStart|ExecStartPre|ExecStartPost|ExecStop|ExecStopPost|ExecReload)'
    sed -nE \
        -e "s/^${keys}=[-@:+!]*\"([^\"]*)\".*/\\2/p" -e 't' \
        -e "s/^${keys}=[-@:+!]*([^ ]*).*/\\2/p" -e 't' \
        -e 's/.*key="org\.freedesktop\.policykit\.exec\.path">([^<]*)<.*/\1/p' "$1"
}

fail=0
for prefix in /usr /opt/velmora-prefix-test; do
    dest="$stage/$(basename "$prefix")"
    DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
    checked=0
    while IFS= read -r -d '' file; do
        grep -Iq . "$file" || continue  # text files only
        shown="${file#"$dest"}"
        while IFS= read -r program; do
            checked=$((checked + 1))
            case "$program" in
                "$prefix"/*) ;;
                *)
                    echo "$shown names \"$program\", not a program under $prefix"
                    fail=1
                    continue
                    ;;
            esac
            if [ ! -f "$dest$program" ] || [ ! -x "$dest$program" ]; then
                echo "$shown names $program, which is not installed"
                fail=1
            fi
        done < <(programs_named_in "$file")
    done < <(find "$dest" -type f -print0)
    # The client's and the menu-bar program's desktop files and the login entry at least.
    if [ "$checked" -lt 3 ]; then
        echo "only $checked programs named in the files installed under $prefix"
        fail=1
    fi
done
[ "$fail" = 0 ] && echo "every installed file names a program installed beside it, under both prefixes"
exit "$fail"
