#!/bin/sh
# Shared part of the board-script stand-ins: appends one record of this call
# to $BOARD_RECORD_DIR/calls.log (default $BOARD_ROOT/var/board): a line
# "call <name> <argument count>", then one line "arg:<argument>" each.
record_call() {
    name=$1
    shift
    dir=${BOARD_RECORD_DIR:-${BOARD_ROOT}/var/board}
    mkdir -p "$dir"
    {
        printf 'call %s %d\n' "$name" "$#"
        for a in "$@"; do
            printf 'arg:%s\n' "$a"
        done
    } >>"$dir/calls.log"
}
