#!/usr/bin/env bash
# The viewer at the end of a recording whose game ended by itself, under
# Xvfb: it holds there (the title says so) with every key at work. Left,
# Down and `,` seek back and hold there, paused; Home and Space play the
# run again from its start; Right, Up, End, `.`, the speeds and H stay on
# the end; Esc ends it with the game's own exit status, on the picture
# `plumpedal-headless --snap end` writes. A recording cut by an until line
# or an end event holds at its cut the same way, at the fastest speed too. Ended at the end by SIGTERM or
# by its display connection taken away, it leaves no folder of its own.
# Every wait is for the title, with a deadline.
set -euo pipefail
plumpedal=$1
headless=$2
work=$(mktemp -d)
mkdir "$work/data"
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024x24 "$work"  # the folder goes with the server, whatever fails
cp "$3"/* "$work/data"/
printf '680 tap Space\n800 tap Esc\n' >"$work/keys"  # the intro cut short, then Esc on the menu ends the game
status=0 && "$headless" --data "$work/data" --script "$work/keys" --until 3000 --record "$work/run.rec" || status=$?
[ "$status" = 1 ] && grep -q '^result exit 1' "$work/run.rec" || { echo "the recording does not end with the game's exit"; exit 1; }
"$headless" --data "$work/data" --replay "$work/run.rec" --snap end:"$work/end.png" || [ $? = 1 ]
mkdir -p "$XDG_CONFIG_HOME" "$work/tmp"
export TMPDIR="$work/tmp"  # where the viewer makes its own folder

# The window of the viewer running now, never one a viewer before it left
# on the server a moment longer (their ids come again).
window() { xdotool search --pid "$viewer" --name '^Plumpedal' 2>/dev/null | head -n 1; }
title() {
  local w
  w=$(window)
  [ -z "$w" ] || xdotool getwindowname "$w" 2>/dev/null
}
# Waits for a title (a glob) for at most 30 s; the viewer must still run.
waitfor() {
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    # shellcheck disable=SC2254
    case "$(title)" in $1) return 0 ;; esac
    kill -0 "$viewer" 2>/dev/null || { cat "$work/err"; echo "$2: the viewer ended (waiting for \"$1\")"; exit 1; }
    sleep 0.05
  done
  cat "$work/err"; echo "$2: the title never became \"$1\" (it is \"$(title)\")"; exit 1
}
key() {
  local w
  w=$(window)
  [ -n "$w" ] || { cat "$work/err"; echo "no window of the viewer to give $* to"; exit 1; }
  xdotool key --window "$w" "$@"
}
# Esc, again until the viewer has ended, for at most 30 s. xdotool presses
# a key of the window that has the keyboard through the server, but lets
# it go by an event sent to the window, which is gone once Esc has closed
# it: the server then holds Esc down, the next window takes it as pressed
# as it opens, and no press of it comes through again. So it is let go
# through the server as well, whichever window has the keyboard by then.
stop() {
  local deadline=$((SECONDS + 30)) w again
  while kill -0 "$viewer" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { cat "$work/err"; echo "$1: Esc does not end the viewer"; exit 1; }
    w=$(window)
    [ -z "$w" ] || xdotool keydown --window "$w" Escape 2>/dev/null || true
    xdotool keyup Escape 2>/dev/null || true
    again=$((SECONDS + 2))
    while kill -0 "$viewer" 2>/dev/null && [ $SECONDS -lt $again ]; do sleep 0.05; done
  done
}
atEnd='Plumpedal - the end of the run*'
start() {
  "$plumpedal" --nosound --data "$work/data" --play "$work/run.rec" --at r700 --speed 4 "$@" 2>"$work/err" &
  viewer=$!
  waitfor "$atEnd" "the first end"
}

start --last-picture "$work/last.png"
for back in Left Down comma; do
  key "$back"
  waitfor Plumpedal "$back at the end"  # held where it sought, paused
  key End  # on to the end again, unpaced
  waitfor "$atEnd" "End after $back"
done
for again in Home space; do
  key "$again"
  waitfor Plumpedal "$again at the end"  # 800 retraces at 4x: about 3 s
  waitfor "$atEnd" "played again by $again"
done
# Nothing is past the end: these stay there, and the viewer still answers.
key Right Up End period plus minus 1 h h
key comma
waitfor Plumpedal "a seek back after the keys that stay on the end"
key period  # a step onto the last retrace is a step to the end
waitfor "$atEnd" "a step to the end"
stop "Esc at the end"
status=0 && wait $viewer || status=$?
[ "$status" = 1 ] || { cat "$work/err"; echo "Esc at the end: exit $status, not the game's 1"; exit 1; }
cmp "$work/last.png" "$work/end.png" || { echo "the end is not the picture --snap end writes"; exit 1; }
[ -z "$(ls -A "$TMPDIR")" ] || { ls -A "$TMPDIR"; echo "Esc at the end left the viewer's own folder"; exit 1; }

# A recording cut (an until line, or the end event of a window closed)
# holds on the picture at its cut as well, even at the fastest speed.
printf '680 tap Space\n' >"$work/keys"  # the menu waits on
"$headless" --data "$work/data" --script "$work/keys" --until 1500 --record "$work/cut.rec"
grep -q '^until 1500$' "$work/cut.rec" || { echo "the recording is not cut by an until line"; exit 1; }
sed 's/^until 1500$/1499+1000 end/' "$work/cut.rec" >"$work/ended.rec"
for cut in cut ended; do
  "$headless" --data "$work/data" --replay "$work/$cut.rec" --snap end:"$work/$cut.png" || true
  "$plumpedal" --nosound --data "$work/data" --play "$work/$cut.rec" --speed max --last-picture "$work/last.png" 2>"$work/err" &
  viewer=$!
  waitfor "$atEnd" "the $cut recording's end"
  key Left
  waitfor Plumpedal "Left at the $cut recording's end"
  key End
  waitfor "$atEnd" "End after Left, $cut"
  stop "Esc at the $cut recording's end"
  wait $viewer || true
  cmp "$work/last.png" "$work/$cut.png" || { echo "the $cut recording's end is not the picture --snap end writes"; exit 1; }
done

for how in TERM windowkill; do
  start
  case $how in
    windowkill) xdotool windowkill "$(window)" ;;
    *) kill -s "$how" $viewer ;;
  esac
  status=0 && wait $viewer || status=$?
  [ "$how" = windowkill ] || [ "$status" = 1 ] || { cat "$work/err"; echo "$how at the end: exit $status, not 1"; exit 1; }
  [ -z "$(ls -A "$TMPDIR")" ] || { ls -A "$TMPDIR"; echo "$how at the end left the viewer's own folder"; exit 1; }
done
echo "viewer end: held with every key at work, ended by Esc on the last picture, nothing left"
