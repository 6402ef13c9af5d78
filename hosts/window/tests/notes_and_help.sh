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
start_xvfb 1280x1024x24 "$data"
"$plumpedal" --nosound --scale sharp --data "$data" >/dev/null 2>"$data/stderr" &
game=$!
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
key() { window; xdotool key "$@"; }
note() {  # the note's columns and lines as the window shows it now
  xwd -id "$(xdotool search --name Plumpedal | head -1)" -silent >"$data/window.xwd"
  "$(dirname "$0")/note_box.py" "$data/window.xwd"
}
expect() {  # WHAT EXPECTED GOT
  [ "$3" = "$2" ] || { echo "$1: the note is \"$3\" (columns lines), not \"$2\""; cat "$data/stderr"; exit 1; }
  echo "$1: $3"
}
sleep 3
key F1
sleep 0.5
expect "paused" "6 1" "$(note)"
key F11
sleep 0.5
expect "F11 while paused" "13 1" "$(note)"
sleep 2
expect "the mode's note gone, still paused" "6 1" "$(note)"
key F1
sleep 0.5
expect "going on" "none" "$(note)"
key F2
sleep 0.5
help=$(note)
[ "${help#* }" -ge 10 ] || { echo "F2 shows no help: \"$help\""; exit 1; }
echo "F2: the help, $help"
key F12
sleep 0.5
key F12
sleep 0.5
shots=("$data"/screenshots/*.png)
[ ${#shots[@]} = 2 ] && cmp -s "${shots[0]}" "${shots[1]}" || { echo "the game went on under the help"; exit 1; }
key F2
sleep 0.5
expect "F2 again" "none" "$(note)"
# To the exit screen: the start-up screen (578 retraces, less what ran
# before the pauses), the intro cut short, the menu's Esc.
sleep 8
key space
sleep 3
key Escape
sleep 2
title=$(xdotool getwindowname "$(xdotool search --name Plumpedal | head -1)")
case $title in *"any key closes"*) echo "exit screen: the title says \"$title\"" ;;
  *) echo "the exit screen's title is \"$title\""; exit 1 ;; esac
key space
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$data/stderr"; echo "exit code $status, not 1"; exit 1; }
echo "notes and help: as they should be"
