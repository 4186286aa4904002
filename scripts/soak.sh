#!/usr/bin/env bash
# Streams and receives through a private local PulseAudio server for a long
# run (default 600 s) and reports ring underruns, frames received and the
# CPU time each side used. Not part of CI.
#   scripts/soak.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
cli=$(realpath "${2:-$root/build}/cli/morvane-cli")
work=$(mktemp -d)
PULSE_PID=
trap 'stop_private_pulse; rm -rf "$work"' EXIT
source "$root/tests/audio/private_pulse.sh"
cd "$work"

convert -size 160x120 gradient:white-black -fill black -draw "rectangle 40,30 100,80" sent.png
"$cli" encode sent.png -o sent.wav --frames 4
"$cli" decode sent.wav -o expected.png
start_private_pulse "$work/pulse"

TIMEFORMAT='%U %S'
{ time "$cli" receive --seconds "$seconds" -o received.png --frames-dir frames --log log.jsonl \
    2>receive.err; } 2>receive.cpu &
receiver=$!
sleep 0.5
# Timed in a subshell of its own: bash's time counts every child reaped
# meanwhile, and here that would add the receiver's CPU to the transmitter's.
( time "$cli" transmit sent.png --seconds "$((seconds + 3))" 2>transmit.err ) 2>transmit.cpu
wait "$receiver"

underruns=$(sed -n 's/.*transmit: \([0-9]*\) underruns.*/\1/p' transmit.err)
ends=$(wc -l <log.jsonl)
sync_ends=$(grep -c '"cause": "sync"' log.jsonl || true)
sent=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 11025 / 7920 }')
diff=$({ compare -metric RMSE received.png expected.png null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p')
read -r tx_user tx_sys <transmit.cpu
read -r rx_user rx_sys <receive.cpu
cat <<REPORT
soak: ${seconds} s through PulseAudio
  ring underruns:          ${underruns}
  frames sent (about):     ${sent}
  frame ends received:     ${ends} (${sync_ends} on the sync line)
  last picture vs sent:    RMSE ${diff}
  CPU transmit user/sys:   ${tx_user} s / ${tx_sys} s
  CPU receive user/sys:    ${rx_user} s / ${rx_sys} s
REPORT
