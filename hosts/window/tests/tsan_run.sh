#!/usr/bin/env bash
# The window host under ThreadSanitizer with SDL's dummy video and sound:
# the sound device's callback draining the card's output while the game
# renders it, through the start-up screen and the menu.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$2"/* "$data"/
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1
"$plumpedal" --data "$data" --quit-after 12 >/dev/null
"$plumpedal" --data "$data" --nosound --quit-after 6 >/dev/null 2>&1
echo "ThreadSanitizer: the sound device runs clean beside the game"
