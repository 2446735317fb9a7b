#!/bin/sh
# Lays the board-script stand-ins into a board root where the front panel
# runs them: install.sh BOARD_ROOT. The pkill stand-in goes to
# BOARD_ROOT/usr/local/sbin; put that first in PATH for the front panel.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=${1:?usage: install.sh BOARD_ROOT}
mkdir -p "$root/work" "$root/root/zelk" "$root/usr/bin" "$root/usr/local/sbin" "$root/run/shm" \
         "$root/media/ram" "$root/dev" "$root/var/board"
put() { # source, destination folder
    cp "$here/$1" "$2/$1"
    cp "$here/../scanner/record.sh" "$2/board-record.sh"
    chmod +x "$2/$1"
}
put killapp.sh "$root/work"
put cdTool "$root/work"
put cdChange.sh "$root/work"
put mSata.sh "$root/work"
put discCopy.sh "$root/work"
put cdcopy.sh "$root/work"
put upload.sh "$root/root"
put findupdate.sh "$root/root"
put wifiscanning.sh "$root/root"
put restart_media_service.sh "$root/usr/bin"
put restart_sonvera.sh "$root/usr/bin"
put restart_render_service.sh "$root/usr/bin"
cp "$here/bin/pkill" "$root/usr/local/sbin/pkill"
cp "$here/../scanner/record.sh" "$root/usr/local/sbin/board-record.sh"
chmod +x "$root/usr/local/sbin/pkill"
