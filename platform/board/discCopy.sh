#!/bin/sh
# Stand-in for the board's "discCopy.sh" (rips the whole audio CD into
# "/collect"): records the call and exits 0.
# The scanner stand-ins' recorder, writing to the board log.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call discCopy.sh "$@"
exit 0
