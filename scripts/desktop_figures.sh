#!/usr/bin/env bash
# Figures of the running desktop program under Xvfb, its sound through a
# private PulseAudio server, the receiver on and the transmitter sending the
# test pattern (both chosen through the menus by keys):
#   scripts/desktop_figures.sh [SECONDS]   (default 300)
# Prints the time from start to the window shown, the CPU share of one core
# over the run, the resident memory at its end and the transmitter's
# underruns. Needs a built build/app/morvane.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
app=$(realpath build/app/morvane)
work=$(mktemp -d)
PULSE_PID=
XVFB_PID=
APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
source tests/audio/private_pulse.sh
start_private_pulse "$work/pulse"

display=:$((500 + $$ % 400))
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp 2>/dev/null &
XVFB_PID=$!
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

cd "$work"
start=$(date +%s%N)
"$app" 2>"$work/err" &
APP_PID=$!
window=
for _ in $(seq 1000); do
  window=$(xdotool search --onlyvisible --name '^Morvane$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.01
done
shown=$(date +%s%N)
[ -n "$window" ] || { cat "$work/err"; echo "no window"; exit 1; }
echo "start to window shown: $(( (shown - start) / 1000000 )) ms"

xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key --delay 120 alt+Cyrillic_ef Right Down Down Return  # "Ч/Б тест"
sleep 0.3
xdotool key --delay 120 alt+Cyrillic_ef Right Down Down Down Down Down Return  # "TX"
sleep 3  # the first frames queued

ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
w0=$(date +%s%N)
if [ -n "${MORVANE_PERF:-}" ]; then perf record -q -g -o "$MORVANE_PERF" -p "$APP_PID" -- sleep "$seconds" 2>/dev/null; else sleep "$seconds"; fi
t1=$(ticks)
w1=$(date +%s%N)
rss=$(awk '/VmRSS/{print $2, $3}' "/proc/$APP_PID/status")
kill -TERM "$APP_PID"
wait "$APP_PID" || true
APP_PID=
awk -v t="$((t1 - t0))" -v hz="$hz" -v ns="$((w1 - w0))" -v s="$seconds" \
  'BEGIN { printf "CPU over %d s: %.2f %% of one core\n", s, 100 * (t / hz) / (ns / 1e9) }'
echo "resident memory at the end: $rss"
grep -h "underruns" "$work/err" || { cat "$work/err"; echo "the transmitter was not on at the end"; exit 1; }
