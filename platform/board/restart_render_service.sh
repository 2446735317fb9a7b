#!/bin/sh
# Stand-in for the board's "restart_render_service.sh": records the call and exits 0.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call restart_render_service.sh "$@"
exit 0
