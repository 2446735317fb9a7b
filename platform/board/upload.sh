#!/bin/sh
# Stand-in for the board's "upload.sh": records the call and exits 0.
# The scanner stand-ins' recorder, writing to the board log.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call upload.sh "$@"
exit 0
