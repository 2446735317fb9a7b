#!/bin/sh
# Stand-in for the board's "/root/findupdate.sh", which looks for a firmware
# file on the storage devices: records the call and, when FIRMWARE_VERSION is
# set, leaves "/run/shm/Z1_<version>.upd" as the real script would.
# The scanner stand-ins' recorder, writing to the board log.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call findupdate.sh "$@"
if [ -n "${FIRMWARE_VERSION:-}" ]; then
    mkdir -p "${BOARD_ROOT}/run/shm"
    : >"${BOARD_ROOT}/run/shm/Z1_${FIRMWARE_VERSION}.upd"
fi
exit 0
