#!/bin/sh
# Stand-in for the board's "/root/wifiscanning.sh", which scans for Wi-Fi
# networks and leaves their names, one a line, in "/run/shm/ssid1.list":
# records the call and writes the names of WIFI_NETWORKS (names separated by
# "|"; a few made-up networks when unset, none when set but empty).
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call wifiscanning.sh "$@"
networks=${WIFI_NETWORKS-"HomeNet|Cafe Guest|Studio 5G"}
mkdir -p "${BOARD_ROOT}/run/shm"
list="${BOARD_ROOT}/run/shm/ssid1.list"
: >"$list.tmp"
old_ifs=$IFS
IFS='|'
for name in $networks; do
    [ -n "$name" ] && printf '%s\n' "$name" >>"$list.tmp"
done
IFS=$old_ifs
mv "$list.tmp" "$list"
exit 0
