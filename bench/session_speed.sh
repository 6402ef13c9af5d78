#!/usr/bin/env bash
# A whole scripted session through plumpedal-headless, sound included (the
# card renders every frame; the WAV goes to /dev/null): the start-up screen,
# the intro whole, the menu, a game of four levels (Ctrl held, running left
# and right), a name entered, the hi-score screen, quit. Prints the program
# time, the wall time and their ratio.
#   bench/session_speed.sh [RELEASE_BUILD_DIR]
set -euo pipefail
build=${1:-build-release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/data/* "$work"/
# Scores nobody can be below, so the game's result is placed and a name asked.
"$build/tools/plumpedal-hiscore-file" "$work/Snurrbas.hi" --all x:-32768:1
"$(dirname "$0")/session_keys.sh" > "$work/keys"
start=$(date +%s%N)
status=0
"$build/hosts/headless/plumpedal-headless" --data "$work" --script "$work/keys" --until 50000 --wav /dev/null \
  --dump end:"$work/end" || status=$?
end=$(date +%s%N)
[ "$status" = 1 ] || { echo "session ended with $status, not the menu's quit"; exit 1; }
head -c 6 "$work/Snurrbas.hi" | grep -q Bench || { echo "no name was entered"; exit 1; }
# The exit screen is shown at about retrace 43,100; the program ends on it.
program=$(awk 'BEGIN { printf "%.1f", 43100 / 70.086 }')
awk -v p="$program" -v a="$start" -v b="$end" 'BEGIN { w = (b - a) / 1e9; printf "session %.1f s of program time in %.3f s: %.0fx\n", p, w, p / w }'
