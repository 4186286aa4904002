#!/usr/bin/env bash
# Installs what Morvane needs to build, run and test on Debian 12, if missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config                     # the build
  qt6-base-dev qt6-multimedia-dev               # platform layer and tools
  libxcb1-dev                                   # the window names as X shows them
  qt6-tools-dev qt6-l10n-tools                  # the translation: lupdate, lrelease
  libsndfile1-dev libsoxr-dev                   # audio files
  libpng-dev                                    # large PNGs, read row by row
  libhamlib-dev libhamlib-utils                 # CAT keying; rigctld for its tests
  libpulse-dev                                  # the sound devices (PulseAudio or PipeWire)
  libfftw3-dev                                  # the station window's spectrum
  libcpp-httplib-dev                            # the station's web page (HTTP server, event streams)
  libmosquitto-dev mosquitto mosquitto-clients  # publishing over MQTT; a broker and its clients for the tests
  openssl                                       # the MQTT tests' CA and server certificate
  nlohmann-json3-dev                            # the gallery's reading of the stations' meta and status
  chromium                                      # the web page's tests, headless
  libgtest-dev libbenchmark-dev                 # tests, benchmarks
  clang libclang-rt-14-dev                      # fuzz targets (libFuzzer)
  pulseaudio pulseaudio-utils                   # the sound tests' private server
  imagemagick fonts-dejavu-core                 # pictures of run.sh, the sound and desktop tests
  xvfb xdotool x11-utils desktop-file-utils     # the desktop program's tests under X
  locales                                       # the sources a test builds a decimal-comma locale from
  dpkg-dev file lintian appstream               # the Debian package: shlibdeps, its checks
  man-db groff-base bash-completion             # the manual pages and the completion, tested
  python3-matplotlib                            # the README's channel curves (scripts/channel_curves.py)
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
