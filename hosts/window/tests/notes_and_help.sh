#!/usr/bin/env bash
# The window's own notes under Xvfb: while paused F11 still changes the
# picture and names the mode in a note ("Square pixels", 13 columns, in
# place of "Paused", 6); F2 shows how to play (a note of many lines) and
# holds the game, F2 again lets it go on; the exit screen's title says that
# any key closes the window. None of it is in the game's own screen.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d)
cp "$2"/* "$data"/
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$data"
use_status "$data/status"
"$plumpedal" --nosound --scale sharp --data "$data" >/dev/null 2>"$data/stderr" &
game=$!
note() {  # the note's columns and lines as the window shows it now
  xwd -id "$(xdotool search --name Plumpedal | head -1)" -silent >"$data/window.xwd"
  "$(dirname "$0")/note_box.py" "$data/window.xwd"
}
noted() { got=$(note); [ "$got" = "$1" ]; }
expect() {  # WHAT EXPECTED: until the window shows it
  wait_for "$1: the note \"$2\" (columns lines)" noted "$2" || { echo "the note is \"$got\""; cat "$data/stderr"; exit 1; }
  echo "$1: $got"
}
wait_retrace 200
press F1
expect "paused" "6 1"
press F11
expect "F11 while paused" "13 1"
expect "the mode's note gone, still paused" "6 1"
press F1
expect "going on" "none"
press F2
helped() { help=$(note); [ "$help" != none ] && [ "${help#* }" -ge 10 ]; }
wait_for "the help (F2)" helped || { echo "F2 shows no help: \"$help\""; exit 1; }
echo "F2: the help, $help"
press F12
wait_files "$data/screenshots/*.png" 1
press F12
wait_files "$data/screenshots/*.png" 2
shots=("$data"/screenshots/*.png)
[ ${#shots[@]} = 2 ] && cmp -s "${shots[0]}" "${shots[1]}" || { echo "the game went on under the help"; exit 1; }
press F2
expect "F2 again" "none"
# To the exit screen: the rest of the start-up screen, the intro cut
# short, the menu's Esc.
wait_mode_reading 13
press space
wait_reading "$(status retrace)"
press Escape
closes() { xdotool search --name 'any key closes' >/dev/null; }
wait_for "the exit screen" closes
title=$(xdotool getwindowname "$(xdotool search --name Plumpedal | head -1)")
case $title in *"any key closes"*) echo "exit screen: the title says \"$title\"" ;;
  *) echo "the exit screen's title is \"$title\""; exit 1 ;; esac
xdotool key space
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$data/stderr"; echo "exit code $status, not 1"; exit 1; }
echo "notes and help: as they should be"
