#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev patch
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjsoncpp-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavdevice-dev
  libssl-dev openssl
  libshairplay-dev libasound2-dev libcdio-dev libiksemel-dev
  libavahi-compat-libdnssd-dev libsmbclient-dev libcue-dev
  qtbase5-dev libqt5sql5-sqlite
  ffmpeg flac procps
  samba smbclient
  xvfb xauth fonts-dejavu-core fonts-wqy-zenhei
)

# shairplay is built from Debian's source package with a fix of ours (see
# service/deps.cmake); the source needs a deb-src entry.
fetch_shairplay_source() {
  local dest=/usr/local/src/sonvera
  if compgen -G "$dest/shairplay-*/src/lib/raop.c" >/dev/null; then
    return 0
  fi
  if ! grep -rqs "deb-src\|Types:.*deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    . /etc/os-release
    $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null <<EOS
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOS
    $SUDO apt-get update -qq
  fi
  $SUDO mkdir -p "$dest"
  (cd "$dest" && $SUDO apt-get source -qq shairplay)
  echo "setup: shairplay source in $dest"
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
fetch_shairplay_source
