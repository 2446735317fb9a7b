#!/usr/bin/env bash
# Sets up, builds and runs the playback service on the simulated board:
#   - installs what the build needs (scripts/setup.sh),
#   - builds into build/plain,
#   - lays out a board root in demo/board (BOARD_ROOT) with the stand-in of the
#     FPGA device library,
#   - starts each run with fresh stand-in records (demo/board/var/korvel),
#   - starts Sonvera on the control port (SONVERA_PORT, default 9999),
#   - shows that it answers "register",
#   - keeps it running until Ctrl-C, then stops it with SIGTERM.
#
# Options:
#   --no-wait   stop the service right after the check and exit
#   --port N    control port (overrides SONVERA_PORT)
# Environment: SONVERA_PORT, and anything the service reads (PLAYLIST_PATH, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wait_for_ctrl_c=1
port=${SONVERA_PORT:-9999}
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wait) wait_for_ctrl_c=0 ;;
    --port) shift; port=${1:?--port needs a number} ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh

build=$root/build/plain
echo "== build ${build}"
cmake -S . -B "${build}" -G Ninja >/dev/null
cmake --build "${build}" -j "$(nproc)" --target Sonvera sonvera-remote korvel

# The simulated board: every fixed board path of the service resolves under it.
board=$root/demo/board
# Fresh records of the board stand-in for every run.
rm -rf "${board}/var/korvel"
mkdir -p "${board}/var/run" "${board}/root/zelk/playlist" "${board}/sys/class/gpio" \
         "${board}/work/libs/lib" "${board}/usr/etc/plugin" "${board}/var/korvel"
ln -sf "${build}/lib/libkorvel.so" "${board}/work/libs/lib/libkorvel.so"
# The sysfs GPIO control files the service writes at shutdown.
touch "${board}/sys/class/gpio/export" "${board}/sys/class/gpio/unexport"
# AirPlay: no receiver key ships; the demo board gets a throwaway one
# (PKCS#1 RSA, as the receiver reads it) and a folder for the sender's cover.
airplay_key=${board}/usr/etc/airplay/airport.key
if [ ! -s "${airplay_key}" ]; then
  mkdir -p "$(dirname "${airplay_key}")"
  openssl genrsa -traditional -out "${airplay_key}" 2048 2>/dev/null
  chmod 600 "${airplay_key}"
fi
mkdir -p "${board}/root/zelk/html/cover"
pidfile=${board}/var/run/Sonvera.pid
if [ -e "${pidfile}" ]; then
  echo "run: ${pidfile} exists; the service refuses to start while it does." >&2
  echo "run: remove it when no Sonvera of this board is running." >&2
  exit 1
fi

log=$root/demo/sonvera.log
# The service ends most lines with "\r\n" and some with a bare "\r": one
# line per line for reading.
readable() { sed -u 's/\r$//; s/\r/\n/g'; }
show_log() { readable <"${log}" >&2; }
remote=${build}/bin/sonvera-remote
export BOARD_ROOT=${board}
export SONVERA_PORT=${port}
export KORVEL_WAV=1

if (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then
  echo "run: port ${port} is already in use (another Sonvera?); try --port N" >&2
  exit 1
fi

echo "== start Sonvera (BOARD_ROOT=${board}, port ${port}, log ${log})"
"${build}/bin/Sonvera" >"${log}" 2>&1 &
service=$!

stop_service() {
  if kill -0 "${service}" 2>/dev/null; then
    kill -TERM "${service}" 2>/dev/null || true
    local status=0
    wait "${service}" || status=$?
    echo "== Sonvera stopped (exit status ${status})"
    return "${status}"
  fi
  return 0
}
trap 'status=0; stop_service || status=$?; exit "${status}"' INT TERM
trap 'stop_service >/dev/null 2>&1 || true' EXIT

# Bounded wait until the service prints its start line and the port accepts.
ready=0
for _ in $(seq 1 200); do
  if ! kill -0 "${service}" 2>/dev/null; then
    echo "run: Sonvera ended during start-up; its output:" >&2
    show_log
    exit 1
  fi
  if grep -q "start service ok" "${log}" && (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "${ready}" != 1 ]; then
  echo "run: Sonvera did not accept connections on port ${port} within 20 s; its output:" >&2
  show_log
  exit 1
fi

echo "== register on port ${port}"
if ! "${remote}" --port "${port}" --wait 5000 --register run.sh --expect register; then
  echo "run: no reply to register; the service's output:" >&2
  show_log
  exit 1
fi
echo "== Sonvera answers on port ${port}"

# Play a short tone through the service to the board library stand-in, which
# records what it renders under ${board}/var/korvel (korvel.log, capture.bin
# and, for PCM, a WAV file to listen to).
sample=${board}/storage/demo/tone-440Hz.flac
if [ ! -s "${sample}" ]; then
  mkdir -p "$(dirname "${sample}")"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" \
         -ac 2 -sample_fmt s16 "${sample}"
fi
echo "== play ${sample#"${root}/"}"
play='{"cmd":"play","type":1,"file":"'"${sample}"'","start":0,"end":-1,"title":"Demo tone","artist":"Sonvera","album":"","albumArtUrl":"","client-name":"device_app"}'
played=${root}/demo/play.log
"${remote}" --port "${port}" --register run.sh --follow "${play}" >"${played}" 2>/dev/null &
follower=$!
done_playing=0
for _ in $(seq 1 300); do   # the tone lasts 3 s; give up after 30 s
  if grep -q '"msg":"play_completed"' "${played}"; then done_playing=1; break; fi
  kill -0 "${follower}" 2>/dev/null || break
  sleep 0.1
done
kill "${follower}" 2>/dev/null || true
wait "${follower}" 2>/dev/null || true
if [ "${done_playing}" = 1 ]; then
  echo "== played to the end; notifications: $(grep -o '"msg":"[a-z_]*"' "${played}" | cut -d'"' -f4 | tr '\n' ' ')"
  ls -l "${board}/var/korvel" | sed 's/^/   /'
else
  echo "run: the tone did not play to the end; the service's output is in ${log}" >&2
fi

if [ "${wait_for_ctrl_c}" = 0 ]; then
  trap - INT TERM EXIT
  stop_service
  exit $?
fi

echo "== running; try: ${remote} --port ${port} --register me --follow"
echo "== Ctrl-C stops the service"
tail -n +1 -f "${log}" --pid="${service}" | readable &
tailer=$!
status=0
wait "${service}" || status=$?
wait "${tailer}" 2>/dev/null || true
trap - INT TERM EXIT
echo "== Sonvera ended by itself (exit status ${status})"
exit "${status}"
