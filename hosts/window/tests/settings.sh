#!/usr/bin/env bash
# The settings file under Xvfb: written with its defaults on the first run;
# read on the next, a bad line named and the rest holding (square mode, a key
# moved: Q plays Esc); the bad lines named in line order, on the window at
# its start (counted whole and in part) and as comments under them in the file (once, not again on the
# next run); what the player changes in the window (F11) is remembered, what
# the command line says for one run (--volume) is not.
set -euo pipefail
plumpedal=$1
work=$(mktemp -d)
mkdir "$work/data"
cp "$2"/* "$work/data"/
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$work"
file=$XDG_CONFIG_HOME/plumpedal/settings.ini

"$plumpedal" --nosound --data "$work/data" --quit-after 1 >/dev/null 2>&1 || true
grep -q '^scale = sharp$' "$file" && grep -q '^volume = 100$' "$file" || { cat "$file"; echo "no defaults written"; exit 1; }

printf 'scale = square\nvolume = 30\nkey.up = NoSuchKey, W\nkey.esc = Q\nnot a setting\n' >"$file"
use_status "$work/status"
"$plumpedal" --nosound --volume 80 --data "$work/data" >/dev/null 2>"$work/stderr" &
game=$!
note() {  # the note's columns and lines as the window shows it now
  xwd -id "$(xdotool search --name Plumpedal | tail -1)" -silent >"$work/window.xwd"
  "$(dirname "$0")/note_box.py" "$work/window.xwd"
}
wait_retrace 20  # the window shown a moment
note=$(note)
# "settings: 1 line ignored, 1 in part, see settings.ini": key.up's W holds.
[ "$note" = "53 1" ] || { echo "the window's start note is \"$note\", not the 53 columns of the bad lines' note"; exit 1; }
note_gone() { [ "$(note)" = none ]; }
wait_for "the start note to go" note_gone
[ "$(status mode)" = 3 ] || { echo "the start-up screen is over before its note went"; exit 1; }
"$(dirname "$0")/window_bars.py" "$work/window.xwd" 720 400  # square: the text screen whole
wait_mode_reading 13  # the intro
press space   # the intro, cut short
wait_reading "$(status retrace)"  # the menu's 91st frame
press F11     # square to stretch
press q       # Esc: quit from the menu
closes() { xdotool search --name 'any key closes' >/dev/null; }
wait_for "the exit screen" closes
xdotool key space   # the exit screen
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$work/stderr"; echo "exit $status: Q did not quit as Esc"; exit 1; }
grep 'settings.ini":' "$work/stderr" | sed -E 's/.*settings.ini":([0-9]+): .*/\1/' | tr '\n' ' ' >"$work/order"
[ "$(cat "$work/order")" = "3 5 " ] || { cat "$work/stderr"; echo "bad lines not named in line order"; exit 1; }
grep -A1 '^key.up = NoSuchKey, W$' "$file" | grep -q '^# plumpedal: no key named "NoSuchKey"; the rest of the line holds$' &&
  grep -A1 '^not a setting$' "$file" | grep -q '^# plumpedal: expected name = value, not "not a setting"; the line is left out$' ||
  { cat "$file"; echo "the bad lines are not noted under them in the file"; exit 1; }
"$plumpedal" --nosound --data "$work/data" --quit-after 1 >/dev/null 2>&1 || true
[ "$(grep -c '^# plumpedal: ' "$file")" = 2 ] || { cat "$file"; echo "a second run noted the bad lines again"; exit 1; }
grep -q '^scale = stretch$' "$file" && grep -q '^volume = 30$' "$file" && grep -q '^key.esc = Q$' "$file" ||
  { cat "$file"; echo "the change was not remembered, or the command line was"; exit 1; }
echo "settings: defaults written, bad lines named in order, on the window and in the file, a moved key plays, a change remembered"
