#!/bin/sh
# Stand-in for the board's "cdChange.sh": records the call and exits 0.
. "$(dirname "$0")/board-record.sh"
record_call cdChange.sh "$@"
exit 0
