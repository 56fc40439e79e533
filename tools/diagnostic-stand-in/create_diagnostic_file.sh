#!/bin/sh
# A stand-in of the diagnostic script for trying log export and for the tests.
#
#   create_diagnostic_file.sh SCRIPT DESTINATION VERSION DONGLE_STATE DONGLE_VERSION BLE_STATE
#
# Writes its six arguments, one a line, to DESTINATION and exits 0. The
# environment variable VELMORA_FAKE_DIAGNOSTIC chooses another outcome:
# "fail:N" exits with status N without writing, "hang" sleeps for an hour.
set -u
usage="usage: create_diagnostic_file.sh SCRIPT DESTINATION VERSION DONGLE_STATE DONGLE_VERSION BLE_STATE
Writes the arguments to DESTINATION (VELMORA_FAKE_DIAGNOSTIC: fail:N or hang).
Exit status: 0 written, 1 DESTINATION could not be written, 2 a wrong command line."
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    echo "$usage"
    exit 0
fi
if [ "$#" -ne 6 ]; then
    echo "create_diagnostic_file.sh: six arguments are needed, not $#" >&2
    echo "$usage" >&2
    exit 2
fi
case "${VELMORA_FAKE_DIAGNOSTIC:-}" in
    fail:*) exit "${VELMORA_FAKE_DIAGNOSTIC#fail:}" ;;
    hang) exec sleep 3600 ;;
esac
printf '%s\n' "$@" > "$2" || { echo "create_diagnostic_file.sh: cannot write $2" >&2; exit 1; }
chmod 600 "$2"
