#!/bin/sh
# A stand-in of the diagnostic script for trying log export and for the tests.
#
#   create_diagnostic_file.sh SCRIPT DESTINATION VERSION DONGLE_STATE DONGLE_VERSION BLE_STATE
#
# Writes its six arguments, one a line, to DESTINATION and exits 0. The
# environment variable VELMORA_FAKE_DIAGNOSTIC chooses another outcome:
# "fail:N" exits with status N without writing, "hang" sleeps for an hour.
set -u
if [ "${1:-}" = "--help" ] || [ "$#" -ne 6 ]; then
    echo "usage: create_diagnostic_file.sh SCRIPT DESTINATION VERSION DONGLE_STATE DONGLE_VERSION BLE_STATE" >&2
    echo "Writes the arguments to DESTINATION (VELMORA_FAKE_DIAGNOSTIC: fail:N or hang)." >&2
    [ "${1:-}" = "--help" ] && exit 0
    exit 64
fi
case "${VELMORA_FAKE_DIAGNOSTIC:-}" in
    fail:*) exit "${VELMORA_FAKE_DIAGNOSTIC#fail:}" ;;
    hang) exec sleep 3600 ;;
esac
printf '%s\n' "$@" > "$2" || exit 1
chmod 600 "$2"
