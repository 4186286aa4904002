#!/usr/bin/env bash
# Installs what Morvane needs to build, run and test on Debian 12, if missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config libgtest-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev qt6-serialport-dev gstreamer1.0-plugins-base
  libsndfile1-dev libsoxr-dev
  pulseaudio pulseaudio-utils fonts-dejavu-core xvfb xauth imagemagick socat
  xdotool x11-utils desktop-file-utils
  locales  # the sources a test builds a decimal-comma locale from
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
