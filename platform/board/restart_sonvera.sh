#!/bin/sh
# Stand-in for the board's "restart_sonvera.sh": records the call, ends the
# service an earlier call started (its pid in sonvera.pid of the record
# folder) and, when SONVERA_RESTART_BINARY names a program, starts it anew in
# its own session with its output in sonvera.log and its pid in sonvera.pid.
# The started service takes the board root and control port of this script's
# environment (BOARD_ROOT, SONVERA_PORT).
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call restart_sonvera.sh "$@"
dir=$SCANNER_RECORD_DIR
if [ -f "$dir/sonvera.pid" ]; then
    old=$(cat "$dir/sonvera.pid")
    kill "$old" 2>/dev/null
    i=0
    while [ $i -lt 100 ] && kill -0 "$old" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$old/status" 2>/dev/null; do
        sleep 0.1
        i=$((i + 1))
    done
    rm -f "$dir/sonvera.pid"
fi
[ -n "${SONVERA_RESTART_BINARY:-}" ] || exit 0
# The service refuses to start while its pid file is left from a killed run.
rm -f "${BOARD_ROOT}/var/run/Sonvera.pid"
setsid "$SONVERA_RESTART_BINARY" </dev/null >>"$dir/sonvera.log" 2>&1 &
echo $! >"$dir/sonvera.pid"
exit 0
