#!/bin/sh
# Stand-in for the board's mount check "/root/chkMnt.sh": records the call.
. "$(dirname "$0")/scanner-record.sh"
record_call chkMnt.sh "$@"
exit 0
