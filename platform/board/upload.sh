#!/bin/sh
# Stand-in for the board's "upload.sh": records the call and exits 0.
. "$(dirname "$0")/board-record.sh"
record_call upload.sh "$@"
exit 0
