#!/bin/sh
# Stand-in for the board's "restart_media_service.sh": records the call and exits 0.
. "$(dirname "$0")/board-record.sh"
record_call restart_media_service.sh "$@"
exit 0
