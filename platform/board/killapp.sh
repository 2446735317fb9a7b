#!/bin/sh
# Stand-in for the board's "killapp.sh": records the call and exits 0.
# The scanner stand-ins' recorder, writing to the board log.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call killapp.sh "$@"
exit 0
