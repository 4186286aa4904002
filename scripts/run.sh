#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program when
# there is a display. Without one it says so and shows Morvane's main job
# on files instead: a picture of its own making goes through the
# transmitter into a WAV file and back through the receiver into pictures.
# Arguments go to the desktop program (morvane --help lists them).
#   JOBS=N scripts/run.sh   builds with N jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
# The two programs alone: no tests or benchmarks are configured or built.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target morvane-cli morvane
cli=build/cli/morvane-cli

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/morvane "$@"
fi
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so not starting the desktop"
echo "program build/app/morvane; here is the transmitter and receiver on files instead."

# A fresh folder each run, so nothing earlier is overwritten.
out="out/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"

# The sample picture: black edges left and right (the receiver finds each
# line's start best after a dark line end), a gradient, shapes and the name.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 256x240 gradient:'#f0f0f0-#303030' \
  -fill '#101010' -draw 'circle 70,80 70,35' \
  -fill white -draw 'rectangle 150,40 230,120' \
  -fill '#808080' -draw 'polygon 30,220 90,140 150,220' \
  -font "$font" -pointsize 40 -fill black -stroke white -strokewidth 1 \
  -annotate +18+190 'MORVANE' \
  -bordercolor black -border 32x0 "$out/sample.png"

"$cli" encode "$out/sample.png" -o "$out/sample.wav" --frames 10
"$cli" decode "$out/sample.wav" -o "$out/received.png" --frames-dir "$out/frames" \
  --log "$out/frames.jsonl"

echo
echo "Sent picture:      $out/sample.png"
echo "Its signal:        $out/sample.wav (10 frames, 8-bit mono 11025 Hz)"
echo "Received picture:  $out/received.png"
echo "Every new frame:   $out/frames/ (log of frame ends: $out/frames.jsonl)"
