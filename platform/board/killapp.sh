#!/bin/sh
# Stand-in for the board's "killapp.sh": records the call and exits 0.
. "$(dirname "$0")/board-record.sh"
record_call killapp.sh "$@"
exit 0
