#!/usr/bin/env bash
# The desktop program under Xvfb with the loopback card: the test card
# previewed, "TX" chosen from the menu, "RX" on; prints the CPU share of one
# core it used over SECONDS (default 300) and leaves screenshots in a folder.
# Needs xvfb-run, xdotool and ImageMagick's import. Not part of CI.
#   scripts/desktop_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
morvane=$(realpath "${2:-$root/build}/app/morvane")
work=$(mktemp -d)
echo "screenshots in $work"

cat > "$work/inside.sh" <<INSIDE
#!/usr/bin/env bash
set -euo pipefail
cd "$work"
"$morvane" --loopback --callsign DL0MRV > morvane.log 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
for i in \$(seq 50); do xdotool search --name Morvane > /dev/null 2>&1 && break; sleep 0.2; done
sleep 2
# "Установки", then Down past the grayed items to "TX".
xdotool mousemove 100 18 click 1; sleep 0.7
for i in 1 2 3 4 5 6; do xdotool key Down; sleep 0.2; done
import -window root menu.png
xdotool key Return
sleep 3
import -window root tx.png
t0=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat); s0=\$(date +%s.%N)
sleep $seconds
t1=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat); s1=\$(date +%s.%N)
import -window root end.png
awk -v t="\$((t1 - t0))" -v hz="\$(getconf CLK_TCK)" -v s0="\$s0" -v s1="\$s1" -v s="$seconds" \\
  'BEGIN { printf "CPU: %.2f %% of one core over %d s\\n", 100 * t / hz / (s1 - s0), s }'
INSIDE
chmod +x "$work/inside.sh"
xvfb-run -a -s "-screen 0 640x480x24" "$work/inside.sh"
