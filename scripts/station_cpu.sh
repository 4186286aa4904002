#!/usr/bin/env bash
# The station window's cost: the desktop program under Xvfb with the
# loopback card, the test card previewed, "TX" and "RX" on, measured over
# SECONDS (default 120) once with the station window closed and once with it
# open (--station-window); prints both CPU shares of one core and their
# difference, and leaves screenshots in a folder. Settings and pictures go
# to that folder too. Needs xvfb-run, xdotool and ImageMagick's import. Not
# part of CI.
#   scripts/station_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
morvane=$(realpath "${2:-$root/build}/app/morvane")
work=$(mktemp -d)
echo "screenshots in $work"

cat > "$work/inside.sh" <<INSIDE
#!/usr/bin/env bash
# One run: NAME, then the program's extra options.
set -euo pipefail
name=\$1
shift
cd "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "\$HOME"
"$morvane" --loopback --callsign DL0MRV --pictures "$work/pictures" "\$@" > "\$name.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
for i in \$(seq 50); do xdotool search --name '^Morvane\$' > /dev/null 2>&1 && break; sleep 0.2; done
sleep 2
main=\$(xdotool search --name '^Morvane\$' | head -1)
xdotool windowfocus --sync "\$main"
# "Установки", then Down past the grayed items to "TX".
xdotool key alt+Cyrillic_ef Right; sleep 0.5
for i in 1 2 3 4 5; do xdotool key Down; sleep 0.2; done
xdotool key Return
sleep 5
t0=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat); s0=\$(date +%s.%N)
sleep $seconds
t1=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat); s1=\$(date +%s.%N)
import -window root "\$name.png"
awk -v t="\$((t1 - t0))" -v hz="\$(getconf CLK_TCK)" -v s0="\$s0" -v s1="\$s1" \\
  'BEGIN { printf "%.3f\\n", 100 * t / hz / (s1 - s0) }' > "\$name.cpu"
INSIDE
chmod +x "$work/inside.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/inside.sh" closed
xvfb-run -a -s "-screen 0 1024x768x24" "$work/inside.sh" open --station-window
closed=$(cat "$work/closed.cpu") open=$(cat "$work/open.cpu")
awk -v c="$closed" -v o="$open" -v s="$seconds" 'BEGIN {
  printf "CPU over %d s: %.2f %% of one core with the station window closed, %.2f %% open: %+.2f %%\n",
    s, c, o, o - c }'
