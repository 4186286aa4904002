#!/usr/bin/env bash
# The transmitter and the receiver through real sound devices:
#   sound_test.sh CLI server     transmit and receive side by side through a
#                                private PulseAudio server
#   sound_test.sh CLI loopback   both at once through the in-process card
#   sound_test.sh CLI no-server  both fail to start, with their messages
#   sound_test.sh CLI server-gone the server is killed under both: each
#                                says its device stopped and exits 1
# Each checks the received picture, once locked, against the sent one.
set -euo pipefail
cli=$(realpath "$1")
mode=$2
work=$(mktemp -d)
PULSE_PID=
trap 'stop_private_pulse; [ -n "${KEEP:-}" ] && cp -r "$work" "$KEEP"; rm -rf "$work"' EXIT
source "$(dirname "$0")/private_pulse.sh"
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }

# A picture with edges and a ramp, and what decode makes of its signal:
# the picture a receiver in lock shows.
convert -size 160x120 gradient:white-black -fill black -draw "rectangle 40,30 100,80" \
  -fill white -draw "rectangle 110,60 140,100" sent.png
"$cli" encode sent.png -o sent.wav --frames 4
"$cli" decode sent.wav -o expected.png

# Root-mean-square difference of two pictures, 0..1.
# (compare exits 1 when the pictures differ at all.)
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p'; }

# Received in lock: the last picture, and one of those in the frames folder
# (written only when the picture changes) match the sent one to within
# LIMIT. A picture out of lock differs by 0.09 and more.
check_received() {
  local limit=$1 f d last matched=
  for f in frames/frame-*.png; do
    [ -e "$f" ] || continue
    d=$(rmse "$f" expected.png)
    echo "$f differs by $d"
    awk -v d="$d" -v l="$limit" 'BEGIN { exit !(d < l) }' && matched=$f
  done
  [ -n "$matched" ] || fail "no received frame matches the sent picture"
  last=$(rmse received.png expected.png)
  echo "last picture differs by $last"
  awk -v d="$last" -v l="$limit" 'BEGIN { exit !(d < l) }' || fail "the last picture differs by $last"
}

case $mode in
server)
  start_private_pulse "$work/pulse"
  "$cli" devices >devices.txt
  cat devices.txt
  grep -q '^output \* .*(vsink)$' devices.txt || fail "vsink is not the default output"
  grep -q '^input \* .*(vmic)$' devices.txt || fail "vmic is not the default input"
  # The transmitter runs until SIGTERM, the receiver for 13 s.
  "$cli" transmit sent.png --audio-out vsink 2>transmit.err &
  transmitter=$!
  "$cli" receive --seconds 13 -o received.png --frames-dir frames --log log.jsonl 2>receive.err
  cat receive.err
  grep -q " pictures, 0 overruns$" receive.err || fail "receive lost audio or did not say"
  kill -TERM "$transmitter"
  wait "$transmitter" || { cat transmit.err; fail "transmit did not end cleanly on SIGTERM"; }
  cat transmit.err
  grep -q "underruns" transmit.err || fail "transmit did not stop in order"
  # The sound server's clock puts the samples a fraction of a pixel off.
  check_received 0.03
  [ "$(wc -l <log.jsonl)" -ge 20 ] || fail "too few frame ends logged"
  # A device by name that is not there is a failed start.
  set +e
  "$cli" transmit sent.png --seconds 1 --audio-out no-such-output 2>err.txt
  rc=$?
  set -e
  [ "$rc" -eq 1 ] && grep -q "dsinit failed" err.txt || fail "unknown output: exit $rc"
  # The program's own words, then the device and those present.
  grep -qx "morvane-cli transmit: no output named 'no-such-output'; present: Null Output (vsink), Null Output (drain)" err.txt ||
    { cat err.txt; fail "unknown output: not named with those present"; }
  set +e
  "$cli" receive --seconds 1 --audio-in no-such-input 2>err.txt
  rc=$?
  set -e
  [ "$rc" -eq 1 ] && grep -q "could not start recording" err.txt || fail "unknown input: exit $rc"
  grep -qx "morvane-cli receive: no input named 'no-such-input'; present: Remapped Monitor of Null Output (vmic)" err.txt ||
    { cat err.txt; fail "unknown input: not named with those present"; }
  ;;
loopback)
  set +e
  "$cli" loopback sent.png 2>err.txt
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "loopback without --seconds: exit $rc, not 2"
  "$cli" loopback sent.png --seconds 10 -o received.png --frames-dir frames 2>err.txt
  cat err.txt
  grep -q ", 0 overruns, 0 underruns" err.txt || fail "the ring underran or the capture overran"
  check_received 0.002  # byte for byte, but for where the receiver locked
  ;;
server-gone)
  start_private_pulse "$work/pulse"
  # Neither has an end of its own: each must notice the server is gone
  # (timeout ends them with 124 if not).
  timeout 30 "$cli" transmit sent.png 2>transmit.err &
  transmitter=$!
  timeout 30 "$cli" receive -o received.png --log log.jsonl 2>receive.err &
  receiver=$!
  sleep 4  # the first frame sounds 2 s after the start
  kill -KILL "$PULSE_PID"
  wait "$PULSE_PID" 2>/dev/null || true
  PULSE_PID=
  gone() {  # NAME PID MESSAGE
    local rc=0
    wait "$2" || rc=$?
    cat "$1.err"
    [ "$rc" -eq 1 ] || fail "$1: exit $rc, not 1"
    grep -q "^morvane-cli $1: $3$" "$1.err" || fail "$1: no '$3'"
  }
  gone transmit "$transmitter" "the sound output stopped: Null Output (vsink)"
  gone receive "$receiver" "the sound input stopped: Remapped Monitor of Null Output (vmic)"
  # What was received up to then is kept.
  [ -s received.png ] && [ -s log.jsonl ] || fail "receive lost what it had received"
  ;;
no-server)
  export PULSE_SERVER=unix:$work/no-such-socket
  expect_failed_start() {  # MESSAGE COMMAND...
    local message=$1 rc
    shift
    set +e
    timeout 20 "$cli" "$@" 2>err.txt >/dev/null
    rc=$?
    set -e
    cat err.txt
    [ "$rc" -eq 1 ] || fail "$1: exit $rc, not 1"
    grep -q "$message" err.txt || fail "$1: no '$message'"
  }
  expect_failed_start "dsinit failed" transmit sent.png --seconds 5
  expect_failed_start "could not start recording" receive --seconds 5 -o out.png --log log.jsonl
  [ -z "$(ls -A | grep -v -x -e sent.png -e sent.wav -e expected.png -e err.txt)" ] ||
    fail "a failed start left something behind: $(ls -A)"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "ok"
