#!/usr/bin/env bash
# plumpedal in a window under Xvfb with SDL's dummy sound device (the card
# still renders every frame): CPU of one core while the title menu animates
# and during play, and the time from the start to the first frame shown.
#   bench/window_cpu.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-release}
data=$(mktemp -d)
cp "$build"/data/* "$data"/
display=:$((90 + RANDOM % 800))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$data"' EXIT
export DISPLAY=$display SDL_AUDIODRIVER=dummy
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
launched=$(date +%s%N)
PLUMPEDAL_LATENCY=1 "$build"/hosts/window/plumpedal --data "$data" --quit-after 50 2>"$data/err" &
game=$!
key() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; xdotool key "$@"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$game/stat"; }
# CPU share over `seconds` from now.
cpu() {
  local a b
  a=$(ticks); sleep "$1"; b=$(ticks)
  awk -v a="$a" -v b="$b" -v s="$1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }'
}
sleep 10
key space          # the intro cut short: the title menu
sleep 3
menu=$(cpu 10)
key Return; sleep 0.3; key Return
sleep 6            # the game's song loads, the first level starts
play=$(cpu 10)
wait $game || true
# From before the program was loaded (the host's wall clock at its first
# frame, less the time it was launched), so the dynamic loader counts too.
shown=$(grep -o 'wall clock [0-9]* ns' "$data/err" | grep -o '[0-9]*' | head -1)
first=$(awk -v a="$launched" -v b="$shown" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
echo "window: title menu ${menu} % CPU, play ${play} % CPU, first frame after ${first} ms"
# The sound device over the whole run: how often it found its buffer empty,
# and how far the sound was behind the picture (on stderr, so the table's
# line above stays as it was).
grep -E 'underruns|sound behind' "$data/err" >&2 || true
