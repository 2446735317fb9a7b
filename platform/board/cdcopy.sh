#!/bin/sh
# Stand-in for the board's "cdcopy.sh TRACK TARGET" (rips one audio-CD
# track): records the call and leaves an empty TARGET file where the copy
# would land, so that tests see where a rip writes.
# The scanner stand-ins' recorder, writing to the board log.
SCANNER_RECORD_DIR=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
. "$(dirname "$0")/board-record.sh"
record_call cdcopy.sh "$@"
[ $# -eq 2 ] || exit 2
mkdir -p "$(dirname "$2")" && : >"$2"
