#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need.
# Idempotent: runs apt-get (and its index update) only when something is missing.
set -euo pipefail

. "$(dirname "$0")/no_arguments.sh"
no_arguments install-deps.sh "usage: scripts/install-deps.sh
Installs the Debian 12 packages the build, the tests and the demo need that are missing
(apt-get as root, or through sudo otherwise); does nothing when all are present." "$@"

PACKAGES=(
  # toolchain (ccache and mold keep repeated builds quick)
  build-essential cmake ninja-build pkg-config git ccache mold
  clang-14 libclang-rt-14-dev llvm-14
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # speech libraries
  protobuf-compiler libprotobuf-dev libevent-dev liblog4cpp5-dev uuid-dev
  # speech service
  libgoogle-glog-dev libmp3lame-dev libcurl4-openssl-dev libssl-dev libasound2-dev
  libboost-dev libboost-system-dev
  # character data and fonts
  unicode-data libfontconfig-dev libfreetype-dev libpng-dev fontconfig
  bzip2
  # window programs
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libx11-dev libxtst-dev libicu-dev
  # test peers
  python3 python3-protobuf python3-fonttools socat iproute2 procps
  fonts-noto-cjk fonts-wqy-microhei fonts-dejavu-core
  openssl curl mpg123 espeak-ng sox alsa-utils python3-websockets python3-xlib
  xvfb xauth x11-utils xdotool xclip openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
