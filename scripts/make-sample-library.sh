#!/usr/bin/env bash
# Writes a small sample library into a storage folder of the simulated board:
# tagged FLAC files, a CUE album (one FLAC image and its sheet), a DSF file
# and an M3U playlist. Existing files are kept.
#   make-sample-library.sh FOLDER
set -euo pipefail
dir=${1:?usage: make-sample-library.sh FOLDER}
mkdir -p "${dir}/Bach" "${dir}/Live Album" "${dir}/DSD"

tone() { # file, frequency, seconds, title, artist, album, track
  [ -s "$1" ] && return 0
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$2:duration=$3:sample_rate=44100" \
    -ac 2 -sample_fmt s16 -metadata title="$4" -metadata artist="$5" -metadata album="$6" \
    -metadata track="$7" "$1"
}
tone "${dir}/Bach/01 Aria.flac" 392 4 "Aria" "J. S. Bach" "Goldberg Variations" 1
tone "${dir}/Bach/02 Variatio 1.flac" 440 4 "Variatio 1" "J. S. Bach" "Goldberg Variations" 2
tone "${dir}/Bach/03 Variatio 2.flac" 494 4 "Variatio 2" "J. S. Bach" "Goldberg Variations" 3

# The CUE album: three tracks of one image.
tone "${dir}/Live Album/album.flac" 330 12 "Live Album" "The Demo Trio" "Live Album" 1
if [ ! -s "${dir}/Live Album/album.cue" ]; then
  cat >"${dir}/Live Album/album.cue" <<'CUE'
PERFORMER "The Demo Trio"
TITLE "Live Album"
FILE "album.flac" WAVE
  TRACK 01 AUDIO
    TITLE "Opening"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Interlude"
    INDEX 01 00:04:00
  TRACK 03 AUDIO
    TITLE "Finale"
    INDEX 01 00:08:00
CUE
fi

# A DSF file: one second of DSD64 stereo silence (the 0x69 idle pattern).
le() { # value, byte count: the value little-endian
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do printf "\\$(printf '%03o' $(((v >> (8 * i)) & 255)))"; done
}
dsf=${dir}/DSD/silence-dsd64.dsf
if [ ! -s "${dsf}" ]; then
  blocks=87 block=4096 channels=2
  data=$((blocks * block * channels))
  total=$((28 + 52 + 12 + data))
  {
    printf 'DSD '; le 28 8; le "${total}" 8; le 0 8
    printf 'fmt '; le 52 8; le 1 4; le 0 4; le 2 4; le "${channels}" 4; le 2822400 4; le 1 4
    le $((blocks * block * 8)) 8; le "${block}" 4; le 0 4
    printf 'data'; le $((12 + data)) 8
    head -c "${data}" /dev/zero | tr '\0' '\151'
  } >"${dsf}"
fi

# A playlist of the three Bach pieces.
if [ ! -s "${dir}/Goldberg.m3u" ]; then
  printf '#EXTM3U\n#EXTINF:4,J. S. Bach - Aria\nBach/01 Aria.flac\n#EXTINF:4,J. S. Bach - Variatio 1\nBach/02 Variatio 1.flac\n#EXTINF:4,J. S. Bach - Variatio 2\nBach/03 Variatio 2.flac\n' \
    >"${dir}/Goldberg.m3u"
fi
echo "sample library in ${dir}: $(find "${dir}" -type f | wc -l) files"
