#!/usr/bin/env bash
# The window under Xvfb: the start-up screen shows, F12 names its whole
# screenshot's path, Alt+Enter once and twice leaves the picture laid out
# for the window (and the game running), the window carries the
# desktop id as its class and an icon, Esc at the menu quits,
# the exit screen (text after the menu's picture) stands in black bars, a
# key closes it at once, and the program ends with exit code 1.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d "${TMPDIR:-/tmp}/plumpedal-smoke-test-folder.XXXXXX")  # a screenshot's path past 60 bytes
cp "$2"/* "$data"/
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$data"
use_status "$data/status"
"$plumpedal" --nosound --scale square --data "$data" >/dev/null 2>"$data/stderr" &
game=$!
key() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; xdotool key "$@"; }
wait_retrace 300  # well into the start-up screen (578 retraces)
# Alt+Enter with no window manager to give the window the screen: SDL
# takes it for the screen's size, the window keeps its own, and the
# picture is laid out for the window as it is (not cut off at its right
# and bottom), the game not left standing still.
snap_bars() {
  wait_retrace $(($(status retrace) + 3))  # drawn since
  xwd -id "$(xdotool search --name Plumpedal | head -1)" -silent >"$data/window.xwd"
  [ "$(status mode)" = 3 ] || { echo "the start-up screen was over before the window was read"; exit 1; }
  "$(dirname "$0")/window_bars.py" "$data/window.xwd" 720 400
  [ "$(status paused)" = 0 ] || { cat "$data/status"; echo "the game stands paused after Alt+Enter"; exit 1; }
}
press alt+Return
snap_bars
press F12
wait_files "$data/screenshots/*.png" 1
shot=$(ls "$data"/screenshots/*.png)
# F12's line names the whole path: the program's own answer.
for _ in $(seq 100); do grep -qF "screenshot \"$shot\"" "$data/stderr" && break; sleep 0.05; done
grep -qxF "plumpedal: screenshot \"$shot\"" "$data/stderr" || { cat "$data/stderr"; echo "F12's line does not name $shot"; exit 1; }
# A 720 x 400 text-mode picture: the start-up screen.
size=$(od -An -tu1 -j16 -N8 "$shot" | awk '{ print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8) }')
[ "$size" = 720x400 ] || { echo "screenshot is $size, not the text screen"; exit 1; }
# The window names the desktop entry as its class and shows the icon.
window=$(xdotool search --name Plumpedal | head -1)
class=$(xprop -id "$window" WM_CLASS)
grep -q <<<"$class" '"no.knurrvik.Plumpedal", "no.knurrvik.Plumpedal"' ||
  { xprop -id "$window" WM_CLASS; echo "the window's class is not the desktop id"; exit 1; }
# Read whole first: grep -q would stop at its match, and xprop, still
# writing the icon's picture, fail on the closed pipe (pipefail).
icon=$(xprop -id "$window" _NET_WM_ICON)
grep -q 'Icon (64 x 64)' <<<"$icon" || { echo "the window has no icon"; exit 1; }
# Alt+Enter again: back from the screen it never had, the picture is
# still laid out for the window (the bars checked here and below).
press alt+Return
snap_bars
wait_mode_reading 13  # the intro
press space  # cuts the intro short
wait_reading "$(status retrace)"  # the menu takes keys from its 91st frame
press Escape
closes() { xdotool search --name 'any key closes' >/dev/null; }
wait_for "the exit screen" closes
wait_retrace $(($(status retrace) + 2))  # and drawn
# A 960 x 720 window in square mode: the 720 x 400 text screen whole in its middle.
xwd -id "$(xdotool search --name Plumpedal | head -1)" -silent >"$data/window.xwd"
"$(dirname "$0")/window_bars.py" "$data/window.xwd" 720 400
key space
status=0
wait $game || status=$?
cat "$data/stderr"
# The last screen goes at once with its key, in the few retraces the key
# takes to reach the program (once a timer had to notice the end first,
# and the window ran on for over a second): counted in the window's own
# retraces, which a busy machine does not stretch as it does the wall clock.
after=$(($(status retrace) - $(status key-at)))
[ "$after" -le 3 ] || { cat "$data/status"; echo "the window ran $after retraces after the key"; exit 1; }
[ "$status" = 1 ] || { echo "exit code $status, not 1"; exit 1; }
echo "smoke: start-up screen shown, quit with exit code 1"
