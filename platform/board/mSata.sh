#!/bin/sh
# Stand-in for the board's "mSata.sh": records the call and exits 0.
. "$(dirname "$0")/board-record.sh"
record_call mSata.sh "$@"
exit 0
