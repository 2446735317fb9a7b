#!/usr/bin/env bash
# Sets up, builds and brings up the simulated board as a whole:
#   - installs what the build needs (scripts/setup.sh),
#   - builds into build/plain,
#   - lays out a board root in demo/board (BOARD_ROOT), with fresh stand-in
#     records at each run, the stand-in of the
#     FPGA device library, the board's drawn pictures and label table, the
#     board-script stand-ins, a throwaway AirPlay key generated here (never
#     shipped) and a small sample library under /storage/usb1 (tagged FLAC
#     files, a CUE album, a DSF file, a playlist),
#   - starts Sonvera on the control port (SONVERA_PORT, default 9999) with its
#     AirPlay receiver (AIRPLAY_PORT, default 5000), shows that it answers
#     "register" and plays a short tone,
#   - starts the front panel in an 800x480 window (on $DISPLAY, else on a
#     private Xvfb with a screenshot in demo/frontpanel.png every few seconds)
#     and the key-server stand-in, which takes a person's keys in this
#     terminal (q ends),
#   - then stops the front panel and the service.
#
# Options:
#   --no-wait      no terminal keys: a few scripted keys, the screenshot, then stop
#   --script FILE  keys from a key-server stand-in script (see
#                  platform/keyserver/README.md) in place of the terminal; ends
#                  when the script says "quit" or the front panel ends
#   --port N       control port (overrides SONVERA_PORT)
# Environment: SONVERA_PORT, KEYSERVER_PORT (default 2020), AIRPLAY_PORT,
# SCREENSHOT_SECONDS (default 3), DISPLAY, and anything the service reads
# (PLAYLIST_PATH, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wait_for_ctrl_c=1
keyscript=""
port=${SONVERA_PORT:-9999}
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wait) wait_for_ctrl_c=0 ;;
    --script) shift; keyscript=${1:?--script needs a file}
              [ -r "${keyscript}" ] || { echo "run: cannot read ${keyscript}" >&2; exit 2; }
              keyscript=$(realpath "${keyscript}") ;;
    --port) shift; port=${1:?--port needs a number} ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh

build=$root/build/plain
echo "== build ${build}"
cmake -S . -B "${build}" -G Ninja >/dev/null
cmake --build "${build}" -j "$(nproc)" --target Sonvera sonvera-remote korvel \
  frontpanel keyserver_standin make_board_images

# The simulated board: every fixed board path of the service resolves under it.
board=$root/demo/board
# Fresh records of the board stand-in for every run.
rm -rf "${board}/var/korvel"
mkdir -p "${board}/var/run" "${board}/root/zelk/playlist" "${board}/sys/class/gpio" \
         "${board}/work/libs/lib" "${board}/usr/etc/plugin" "${board}/var/korvel"
ln -sf "${build}/lib/libkorvel.so" "${board}/work/libs/lib/libkorvel.so"
# The sysfs GPIO control files the service writes at shutdown.
touch "${board}/sys/class/gpio/export" "${board}/sys/class/gpio/unexport"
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

# The AirPlay receiver needs an RSA private key in the traditional PEM form.
# None ships: the demo board gets its own, generated here once and kept.
airplay_key=${board}/usr/etc/airplay/airport.key
export AIRPLAY_KEY_FILE=${airplay_key}
if [ ! -s "${airplay_key}" ]; then
  mkdir -p "$(dirname "${airplay_key}")"
  (umask 077 && openssl genrsa -traditional -out "${airplay_key}.new" 2048 2>/dev/null) \
    && mv "${airplay_key}.new" "${airplay_key}" \
    && echo "== generated a throwaway AirPlay key in ${airplay_key#"${root}/"}" \
    || { rm -f "${airplay_key}.new"; echo "run: openssl could not generate the AirPlay key; Sonvera runs without AirPlay" >&2; }
fi
airplay_port=${AIRPLAY_PORT:-5000}
export AIRPLAY_PORT=${airplay_port}
if (exec 3<>"/dev/tcp/127.0.0.1/${airplay_port}") 2>/dev/null; then
  echo "run: AirPlay port ${airplay_port} is in use; set AIRPLAY_PORT (the service runs on without AirPlay)" >&2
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
if (exec 3<>"/dev/tcp/127.0.0.1/${airplay_port}") 2>/dev/null; then
  echo "== AirPlay receiver \"${AIRPLAY_APNAME:-zelk-z1m}\" on port ${airplay_port} (without an mDNS daemon senders need this address)"
else
  echo "run: the AirPlay receiver is not listening on port ${airplay_port}; the service says:" >&2
  readable <"${log}" | grep -i -e airplay -e raop -e dnssd >&2 || true
fi

# Play a short tone through the service to the board library stand-in, which
# records what it renders under ${board}/var/korvel (korvel.log, capture.bin
# and, for PCM, a WAV file to listen to).
# The tone stays outside the board's storage, where the front panel would list
# it as a storage device of its own.
rm -f "${board}/storage/demo/tone-440Hz.flac"
rmdir "${board}/storage/demo" 2>/dev/null || true
sample=${root}/demo/tone-440Hz.flac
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

# --- the front panel ---------------------------------------------------------
keyport=${KEYSERVER_PORT:-2020}
if (exec 3<>"/dev/tcp/127.0.0.1/${keyport}") 2>/dev/null; then
  echo "run: key-server port ${keyport} is in use; set KEYSERVER_PORT" >&2
  stop_service || true
  exit 1
fi
echo "== board pictures, label table and script stand-ins"
"${build}/bin/make_board_images" "${board}" "${root}/platform/boardimages/labeltext"
sh "${root}/platform/board/install.sh" "${board}"
bash "${root}/scripts/make-sample-library.sh" "${board}/storage/usb1"
# What the board's scripts would report: a USB stick and a wired link.
mkdir -p "${board}/run/shm" "${board}/sys/devices/backlight.2/backlight/backlight.2"
printf 'usb1\n' >"${board}/run/shm/usb"
: >"${board}/run/shm/eth0"
[ -e "${board}/root/zelk/setting.conf" ] || printf 'light 4\nvolumn 40\nlanguage 1\n' >"${board}/root/zelk/setting.conf"
: >>"${board}/sys/devices/backlight.2/backlight/backlight.2/brightness"

xvfb=""
shooter=""
fplog=${root}/demo/frontpanel.log
ksdir=${root}/demo
screenshot=${root}/demo/frontpanel.png
shot_every=${SCREENSHOT_SECONDS:-3}
# One picture of the Xvfb screen, written under a temporary name and moved
# into place, so that a viewer never reads half a file.
take_screenshot() {
  ffmpeg -nostdin -loglevel error -y -f x11grab -draw_mouse 0 -video_size 800x480 -i "${display}" \
         -frames:v 1 "${root}/demo/.frontpanel.next.png" 2>/dev/null \
    && mv -f "${root}/demo/.frontpanel.next.png" "${screenshot}"
}
# Running and not merely waiting to be reaped.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "${state}" ]
}
stop_frontpanel() {
  if [ -n "${shooter}" ]; then
    kill "${shooter}" 2>/dev/null || true; wait "${shooter}" 2>/dev/null || true; shooter=""
    # The screen as the person left it.
    [ -n "${frontpanel:-}" ] && running "${frontpanel}" && take_screenshot \
      && echo "== last screenshot ${screenshot#"${root}/"}"
  fi
  local status=0 how="ended by itself"
  if [ -n "${frontpanel:-}" ] && running "${frontpanel}"; then
    kill -TERM "${frontpanel}" 2>/dev/null || true
    how="stopped"
  fi
  if [ -n "${frontpanel:-}" ]; then
    wait "${frontpanel}" 2>/dev/null || status=$?
    if [ "${how}" = stopped ]; then
      echo "== frontpanel stopped (exit status ${status})"
    else
      echo "== frontpanel ended by itself (exit status ${status}: 5 power-off, 7 power key, 33 factory reset, 0 database reset, 10 firmware update)"
    fi
    frontpanel=""
  fi
  if [ -n "${keyserver:-}" ]; then kill "${keyserver}" 2>/dev/null || true; wait "${keyserver}" 2>/dev/null || true; keyserver=""; fi
  if [ -n "${xvfb}" ]; then kill "${xvfb}" 2>/dev/null || true; wait "${xvfb}" 2>/dev/null || true; xvfb=""; fi
}
trap 'stop_frontpanel; status=0; stop_service || status=$?; exit "${status}"' INT TERM
trap 'stop_frontpanel >/dev/null 2>&1 || true; stop_service >/dev/null 2>&1 || true' EXIT

display=${DISPLAY:-}
if [ -z "${display}" ]; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X${n}" ] || [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":${n}" -screen 0 800x480x24 -nolisten tcp >"${root}/demo/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X${n}" ]; then display=":${n}"; break; fi
    kill "${xvfb}" 2>/dev/null || true; xvfb=""
  done
  [ -n "${display}" ] || { echo "run: no Xvfb display could be started" >&2; exit 1; }
  echo "== no DISPLAY: the front panel draws on Xvfb ${display}"
fi

# A scripted key server starts first: the front panel connects to it at start.
if [ "${wait_for_ctrl_c}" = 0 ]; then
  printf 'sleep 1500\nkey 131\nsleep 300\nkey 130\nsleep 300\nkey 98\nexpect 30 5000\n' >"${ksdir}/keys.txt"
  "${build}/bin/keyserver_standin" --port "${keyport}" --script "${ksdir}/keys.txt" >"${ksdir}/keyserver.log" 2>&1 &
  keyserver=$!
fi
echo "== start frontpanel (log ${fplog#"${root}/"})"
QT_QPA_PLATFORM=xcb DISPLAY="${display}" KEYSERVER_PORT="${keyport}" \
  PATH="${board}/usr/local/sbin:${PATH}" "${build}/bin/frontpanel" >"${fplog}" 2>&1 &
frontpanel=$!
shown=0
for _ in $(seq 1 300); do
  if grep -q "front panel shown" "${fplog}"; then shown=1; break; fi
  kill -0 "${frontpanel}" 2>/dev/null || break
  sleep 0.1
done
if [ "${shown}" != 1 ]; then
  echo "run: the front panel did not come up; its output:" >&2
  cat "${fplog}" >&2
  exit 1
fi
echo "== frontpanel shows its window on ${display}"

# Without a display of its own the window is seen through a screenshot,
# refreshed every few seconds while the front panel runs.
if [ -n "${xvfb}" ]; then
  ( while running "${frontpanel}"; do take_screenshot; sleep "${shot_every}"; done ) &
  shooter=$!
  echo "== a screenshot of the window every ${shot_every} s: ${screenshot#"${root}/"}"
fi

if [ "${wait_for_ctrl_c}" = 0 ]; then
  for _ in $(seq 1 100); do grep -q "received type 30" "${ksdir}/keyserver.log" && break; sleep 0.1; done
  grep -h "keyserver: " "${ksdir}/keyserver.log" | sed 's/^/   /'
elif [ -n "${keyscript}" ]; then
  echo "== keys from ${keyscript} (the key-server log is demo/keyserver.log)"
  "${build}/bin/keyserver_standin" --port "${keyport}" --script "${keyscript}" --once \
    --log "${ksdir}/keyserver.log" || true
else
  echo "== your keys go to the front panel (the list follows); q ends, and so does the front panel"
  echo "   ending. The key-server log is demo/keyserver.log"
  "${build}/bin/keyserver_standin" --port "${keyport}" --keyboard --once --log "${ksdir}/keyserver.log" || true
fi
stop_frontpanel
trap - INT TERM EXIT
stop_service
exit $?
