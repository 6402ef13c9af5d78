#!/usr/bin/env bash
# Key press to the first frame on the window that the game made after
# reading the key, under Xvfb: twenty arrow presses during play.
#   bench/key_latency.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
data=$(mktemp -d)
cp "$build"/data/* "$data"/
Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$data"' EXIT
export DISPLAY=:77
sleep 1
PLUMPEDAL_LATENCY=1 "$build"/hosts/window/plumpedal --nosound --data "$data" --quit-after 30 2>"$data/err" &
game=$!
sleep 10
xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true
xdotool key 1
sleep 4
for i in $(seq 20); do
  xdotool key --delay 50 $([ $((i % 2)) = 0 ] && echo Left || echo Right)
  sleep 0.$((RANDOM % 5 + 3))
done
wait $game || true
grep 'key to screen' "$data/err"
