#!/bin/sh
# Stand-in for the board's network script "/root/setNetwork.sh": it changes
# no interface, it records each call: its arguments and what it read from
# the settings file and the Wi-Fi file (the password only by its length).
# The record goes to $SETNETWORK_RECORD, default
# $BOARD_ROOT/var/netscripts/setNetwork.record; one block per call, ended by
# the line "end".
root="${BOARD_ROOT:-}"
record="${SETNETWORK_RECORD:-$root/var/netscripts/setNetwork.record}"
mkdir -p "$(dirname "$record")" || exit 2
settings="$root/root/zelk/setting.conf"
wifi="$root/root/zelk/wificonfig"

# The value of a settings line "key value" ("" when absent); the last wins.
setting() {
    [ -r "$settings" ] || return 0
    sed -n "s/^$1 //p" "$settings" | tail -n 1
}

{
    printf 'args:'
    for a in "$@"; do printf ' [%s]' "$a"; done
    printf '\n'
    if [ -r "$settings" ]; then
        printf 'dhcp: %s\n' "$(setting dhcpFLAG)"
        printf 'ip: %s\n' "$(setting ip)"
        printf 'netmask: %s\n' "$(setting netmask)"
        printf 'gateway: %s\n' "$(setting gateway)"
        printf 'prefer: %s\n' "$(setting networkprrefer)"
    else
        printf 'settings: missing\n'
    fi
    if [ -r "$wifi" ]; then
        line="$(head -n 1 "$wifi")"
        ssid="${line%%:*}"
        password="${line#*:}"
        printf 'ssid: %s\n' "$ssid"
        printf 'password: %s characters\n' "${#password}"
    else
        printf 'wifi: missing\n'
    fi
    printf 'end\n'
} >> "$record"
exit 0
