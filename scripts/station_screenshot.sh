#!/usr/bin/env bash
# The page of a real running `morvane-cli station --web`, on a private sound
# server: ImageMagick's rose encoded and played into the null sink twice,
# the first saved, then the page taken by headless chromium while the second
# comes in, at a desktop and a phone width. Writes docs/station-page.png
# (1000 px wide, the README's) and docs/station-page-phone.png (412 px).
# Needs pulseaudio, pulseaudio-utils, imagemagick and chromium.
#   scripts/station_screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build}/cli/morvane-cli")
work=$(mktemp -d)
station=
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../tests/audio/private_pulse.sh
source "$root/tests/audio/private_pulse.sh"
start_private_pulse "$work/pulse" >/dev/null
export XDG_CONFIG_HOME=$work/config

convert rose: -resize '160x120!' "$work/rose.png"
"$cli" encode "$work/rose.png" -o "$work/rose.wav" --frames 24 >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The browser's virtual time stands still while an event stream is open:
# each ends after a second and the page reconnects.
MORVANE_WEB_STREAM_SECONDS=1 "$cli" station --pictures "$work/pictures" --callsign DL0MRV \
  --receiver enhanced --web "$port" 2>"$work/station.log" &
station=$!
for _ in $(seq 50); do grep -q "web page is at" "$work/station.log" && break; sleep 0.1; done
paplay -d vsink "$work/rose.wav"
sleep 4  # the reception ends and its picture is saved
paplay -d vsink "$work/rose.wav" &
player=$!
sleep 6
shot() {  # WIDTH HEIGHT FILE
  timeout 60 chromium --headless $([ "$(id -u)" = 0 ] && echo --no-sandbox) --disable-gpu \
    --disable-background-networking --no-first-run --user-data-dir="$work/profile-$1" --hide-scrollbars \
    --window-size="$1,$2" --virtual-time-budget=3000 --screenshot="$3" "http://127.0.0.1:$port/" 2>/dev/null
}
shot 1000 820 "$root/docs/station-page.png"
shot 412 1400 "$root/docs/station-page-phone.png"
wait "$player"
echo "saved: $(find "$work/pictures" -name '*.png' | wc -l) pictures; docs/station-page.png, docs/station-page-phone.png"
