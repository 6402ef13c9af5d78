#!/usr/bin/env bash
# The viewer of --play under Xvfb: a recording made in one folder is shown
# from a folder with another table, and the watched folder (and the
# settings folder) is left byte for byte as it was. A seek forward (--at),
# a seek back and a step land on the picture plumpedal-headless --snap
# writes at that retrace (one into the intro, where the program's own
# state shows), and so does a click and a drag on the time bar; sound
# plays at 1x and is silent at 2x.
set -euo pipefail
plumpedal=$1
headless=$2
work=$(mktemp -d)
mkdir "$work/made" "$work/watch" "$work/fresh"
cp "$3"/* "$work/made"/ && cp "$3"/* "$work/watch"/ && cp "$3"/* "$work/fresh"/
hiscore_file=$(dirname "$headless")/../../tools/plumpedal-hiscore-file
"$hiscore_file" "$work/made/Snurrbas.hi" --all Lowe:-32000:1
"$hiscore_file" "$work/watch/Snurrbas.hi" --all Lowe:32000:1
printf '575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n2400 release LCtrl\n' >"$work/keys"
"$headless" --data "$work/made" --script "$work/keys" --until 2600 --record "$work/run.rec"
"$headless" --data "$work/fresh" --replay "$work/run.rec" --snap 1200:"$work/1200.png" --snap 1049:"$work/1049.png" \
  --snap 1950:"$work/1950.png" \
  --snap 699:"$work/699.png"
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$work"
mkdir -p "$XDG_CONFIG_HOME" "$work/tmp"
export TMPDIR="$work/tmp"  # where the viewer makes its own folder
state() { (cd "$work/watch" && find . -type f -exec sha256sum {} + | sort; ls -la "$XDG_CONFIG_HOME" | sed 1d | awk '{print $NF}'); }
before=$(state)
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
# Each watch ends, once it holds what is looked at, as a stop signal ends it.
end() { kill -TERM "$1"; }

# Landed on by --at, held there.
"$plumpedal" --nosound --data "$work/watch" --play "$work/run.rec" --at r1200 --paused --quit-after 3 \
  --last-picture "$work/at.png" 2>"$work/at.err"
cmp "$work/at.png" "$work/1200.png" || { cat "$work/at.err"; echo "--at r1200 is not the picture of retrace 1200"; exit 1; }

# Back 5 s (played again from the start), a retrace back, two on, one back: 1049.
use_status "$work/status"
"$plumpedal" --nosound --data "$work/watch" --play "$work/run.rec" --at r1400 --paused \
  --last-picture "$work/keys.png" 2>"$work/keys.err" &
viewer=$!
wait_shown 1400
# Where the viewer holds after each key (it names the retrace begun next).
for step in Left:1050 comma:1049 period:1050 period:1051 comma:1050; do
  press "${step%:*}"
  wait_shown "${step#*:}"
done
end $viewer
wait $viewer
cmp "$work/keys.png" "$work/1049.png" || { cat "$work/keys.err"; echo "the seek back and steps did not land on retrace 1049"; exit 1; }

# Back 5 s into the intro: played again from the start, the program's own
# state (its random numbers, the intro's) as at a first start.
use_status "$work/status"
"$plumpedal" --nosound --data "$work/watch" --play "$work/run.rec" --at r1049 --paused \
  --last-picture "$work/intro.png" 2>"$work/intro.err" &
viewer=$!
wait_shown 1049
press Left
wait_shown 699
end $viewer
wait $viewer
cmp "$work/intro.png" "$work/699.png" || { cat "$work/intro.err"; echo "the seek back into the intro did not land on retrace 699"; exit 1; }

# The time bar, clicked and dragged: the 960 x 720 window's bar runs from
# x 8 to 952 at y 654 (three lines of keys below it), 2600 retraces long.
# Pressed at its middle (back to 1300), dragged on to three quarters: 1950.
use_status "$work/status"
"$plumpedal" --nosound --data "$work/watch" --play "$work/run.rec" --at r1400 --paused \
  --last-picture "$work/drag.png" 2>"$work/drag.err" &
viewer=$!
wait_shown 1400
window
id=$(xdotool search --name Plumpedal | head -1)
xdotool mousemove --window "$id" 480 656 mousedown 1
wait_shown 1300
xdotool mousemove --window "$id" 716 656
wait_shown 1950
xdotool mouseup 1
end $viewer
wait $viewer
cmp "$work/drag.png" "$work/1950.png" || { cat "$work/drag.err"; echo "the time bar's drag did not land on retrace 1950"; exit 1; }

# A data file of its own changed while it is watched: a seek back says so
# (exit 65) instead of playing on with another file.
mkdir "$work/own" && cp "$3"/* "$work/own"/ && printf 'x' >>"$work/own/Kv.Pcx"
"$headless" --data "$work/own" --script "$work/keys" --until 1600 --record "$work/own.rec"
use_status "$work/status"
"$plumpedal" --nosound --data "$work/own" --play "$work/own.rec" --at r1400 --paused --quit-after 60 2>"$work/own.err" &
viewer=$!
wait_shown 1400
printf 'y' >>"$work/own/Kv.Pcx"
window; xdotool key Left
status=0 && wait $viewer || status=$?
[ "$status" = 65 ] && grep -q 'again from its start: Kv.Pcx is not the file recorded with' "$work/own.err" ||
  { cat "$work/own.err"; echo "a data file changed under the viewer: exit $status, not 65 with its reason"; exit 1; }

# Sound at 1x, silence at 2x (SDL's disk device holds what it was given).
for speed in 1 2; do
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound-$speed.raw" "$plumpedal" --data "$work/watch" \
    --play "$work/run.rec" --at r600 --speed $speed --quit-after 2.5 2>/dev/null
done
python3 - "$work/sound-1.raw" "$work/sound-2.raw" <<'PY' || { echo "sound played at 2x, or not at 1x"; exit 1; }
import sys
one, two = (open(f, "rb").read() for f in sys.argv[1:])
print(f"sound bytes at 1x: {sum(b != 0 for b in one)} not zero; at 2x: {sum(b != 0 for b in two)}")
sys.exit(0 if any(one) and len(two) > 44100 and not any(two) else 1)
PY

[ "$(state)" = "$before" ] || { diff <(echo "$before") <(state); echo "watching changed the folder"; exit 1; }
[ -z "$(ls -A "$TMPDIR")" ] || { ls -A "$TMPDIR"; echo "the viewer's own folder was left behind"; exit 1; }
echo "viewer: seeks land on the headless pictures, sound at 1x only, the folder untouched"
