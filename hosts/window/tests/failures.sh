#!/usr/bin/env bash
# The window host when the machine lacks what it needs: without a display it
# says so and ends with 69, not a game running nowhere; without a sound
# device it says so and plays on silent, the sound library saying nothing.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$2"/* "$data"/
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$plumpedal" --data "$data" 2>"$data/err" || status=$?
grep -q "plumpedal: no display" "$data/err" || { cat "$data/err"; echo "no message for the missing display"; exit 1; }
[ "$status" = 69 ] || { echo "exit code $status without a display, not 69"; exit 1; }
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuchdevice "$plumpedal" --data "$data" --quit-after 2 2>"$data/err"
grep -q "no sound device; the game runs silent" "$data/err" || { cat "$data/err"; echo "no message for the missing sound device"; exit 1; }
# ALSA with no such device: its own error lines stay off the terminal, and
# the program's line is all there is.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa AUDIODEV=nosuchpcm "$plumpedal" --data "$data" --quit-after 2 2>"$data/err"
[ "$(cat "$data/err")" = "plumpedal: no sound device; the game runs silent" ] ||
  { cat "$data/err"; echo "more than the program's line without a sound device"; exit 1; }
echo "failures: no display ends with 69, no sound device plays on silent (and ALSA says nothing)"
