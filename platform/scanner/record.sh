#!/bin/sh
# Shared part of the scanner stand-ins: appends one record of this call to
# $SCANNER_RECORD_DIR/calls.log (default $BOARD_ROOT/var/scanner): a line
# "call <name> <argument count>", then one line "arg:<argument>" each.
record_call() {
    name=$1
    shift
    dir=${SCANNER_RECORD_DIR:-${BOARD_ROOT}/var/scanner}
    mkdir -p "$dir"
    {
        printf 'call %s %d\n' "$name" "$#"
        for a in "$@"; do
            printf 'arg:%s\n' "$a"
        done
    } >>"$dir/calls.log"
}
