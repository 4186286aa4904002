# Sourced: a private PulseAudio server for the sound tests, with no sound
# card. What is played to the default output (null sink vsink) is recorded
# from the default input (vmic, a remap of its monitor, since Qt hides
# monitor sources). A low-latency loopback to a second null sink keeps
# vsink rendering in small blocks rather than 2-second ones.
#   start_private_pulse DIR [LATE]   sets HOME, XDG_RUNTIME_DIR, PULSE_SERVER;
#     with LATE (seconds) the server takes connections at once but has its
#     devices only LATE seconds later, as a server still starting up
#   stop_private_pulse

start_private_pulse() {
  local dir=$1 late=${2:-}
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  local devices="load-module module-null-sink sink_name=vsink
load-module module-remap-source master=vsink.monitor source_name=vmic
load-module module-null-sink sink_name=drain
load-module module-loopback source=vsink.monitor sink=drain latency_msec=20
set-default-sink vsink
set-default-source vmic"
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native"
    [ -n "$late" ] || echo "$devices"
  } >"$dir/server.pa"
  pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$dir/pulse.log" </dev/null >/dev/null 2>&1 &
  PULSE_PID=$!
  local i
  for i in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$PULSE_PID" 2>/dev/null || { echo "pulseaudio ended:"; cat "$dir/pulse.log"; return 1; }
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "pulseaudio does not answer"; return 1; }
  if [ -n "$late" ]; then
    sleep "$late"
    local line
    while read -r line; do
      pactl $line >/dev/null || { echo "pactl $line failed"; return 1; }
    done <<<"$devices"
    sleep 1
    return 0
  fi
  sleep 3  # the null sink settles into small blocks
}

stop_private_pulse() {
  if [ -n "${PULSE_PID:-}" ]; then
    kill "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=
  fi
}
