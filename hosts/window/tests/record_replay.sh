#!/usr/bin/env bash
# A player's session in a real window under Xvfb (SDL's disk sound device,
# so that what it played can be read): the intro, the menu, a game with
# jumps and a pause, at half volume, a name typed with æøå
# into the hi-score table, quit. It is recorded, and plumpedal-headless
# replays the recording: the same last screen, the same hi-score file, the
# same sound as the window's own WAV. Then an edited recording and a
# changed data file must make --verify say what differs.
set -euo pipefail
plumpedal=$1
headless=$2
work=$(mktemp -d)
mkdir "$work/data"
cp "$3"/* "$work/data"/
# A table that any result beats, so the game asks for a name.
hiscore_file=$(dirname "$headless")/../../tools/plumpedal-hiscore-file
"$hiscore_file" "$work/data/Snurrbas.hi" --all Lowe:-32000:1
cp -r "$work/data" "$work/before"
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024x24 "$work"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/device.raw" "$plumpedal" --volume 50 --data "$work/data" --record "$work/session.rec" --wav "$work/window.wav" \
  >/dev/null 2>"$work/stderr" &
game=$!
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
# Held a moment, as a player's finger does: play reads the keyboard's port once a frame.
key() { window; xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
sleep 9.5        # the start-up screen
key space        # the intro, cut short
sleep 2.5        # the menu takes keys from its 91st frame
key Return       # play
sleep 1
key Return       # the first difficulty
sleep 2
window
xdotool keydown Control_L keydown Right
sleep 3
xdotool keyup Right keydown Left
sleep 2
xdotool keyup Left keyup Control_L
sleep 0.5
# A pause in the middle of play: the picture and the sound device's output
# stand still (after what the device still held), then go on. The
# recording keeps no trace of it.
key Pause
sleep 0.3
played=$(stat -c %s "$work/device.raw")
xdotool key F12
sleep 1
xdotool key F12
silent=$(stat -c %s "$work/device.raw")
key Pause
sleep 0.5
shots=("$work"/data/screenshots/*.png)
[ ${#shots[@]} = 2 ] && cmp -s "${shots[0]}" "${shots[1]}" || { echo "the picture moved while paused"; exit 1; }
python3 - "$work/device.raw" "$played" "$silent" <<'PY' || { echo "the sound went on while paused"; exit 1; }
import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):int(sys.argv[3])]
sys.exit(0 if len(data) > 44100 and not any(data) else 1)
PY
key Escape       # the game ends: a name for the table
sleep 3
window
xdotool type --delay 150 'Åse æøå'
# A letter held for two seconds repeats at the PC's rate (after 500 ms,
# 10.9 a second), not at the X server's: the server's repeats are dropped.
xdotool keydown z; sleep 2; xdotool keyup z
key Return
sleep 3
key space        # the hi-score screen
sleep 2
key Escape       # quit from the menu
sleep 2
key space        # the exit screen
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$work/stderr"; echo "the window's exit code is $status, not 1"; exit 1; }
grep -q ' typed 91 ' "$work/session.rec" || { echo "no æ typed in the recording"; exit 1; }
[ "$(grep -c ' typed 7A ' "$work/session.rec")" = 1 ] || { echo "the held z was typed more than once"; exit 1; }
python3 - "$work/data/Snurrbas.hi" <<'PY' || { echo "the held z did not repeat at the PC's rate"; exit 1; }
import sys
table = open(sys.argv[1], "rb").read()
names = [table[i * 44 + 1 : i * 44 + 1 + table[i * 44]] for i in range(10)]
held = max(name.count(b"z") for name in names)
print(f"a z held for 2 s typed {held} times")
sys.exit(0 if 12 <= held <= 26 else 1)  # the server would give about 35
PY
grep -c ' press ' "$work/session.rec" | xargs echo "keys pressed:"

# The volume is the device's alone: half the setting, a quarter of the
# amplitude there; the WAV (and so the recording) has the card's own.
python3 - "$work/device.raw" "$work/window.wav" <<'PY' || { echo "the volume is not the device's alone"; exit 1; }
import array, sys
device, wav = array.array("h", open(sys.argv[1], "rb").read()), array.array("h", open(sys.argv[2], "rb").read()[44:])
ratio = max(map(abs, device)) / max(map(abs, wav))
print(f"device peak / WAV peak at --volume 50: {ratio:.3f}")
sys.exit(0 if abs(ratio - 0.25) < 0.01 else 1)
PY

rm -rf "$work/replay" && cp -r "$work/before" "$work/replay"
"$headless" --data "$work/replay" --replay "$work/session.rec" --verify --wav "$work/replay.wav"
cmp "$work/window.wav" "$work/replay.wav"
# Played in a folder of its own: the table in --data is left as it was.
cmp "$work/before/Snurrbas.hi" "$work/replay/Snurrbas.hi"
echo "replayed: the same screen, hi-score file and sound"

# An edited key line (an å for the æ): the replay differs, and says what.
rm -rf "$work/replay" && cp -r "$work/before" "$work/replay"
awk '/ typed 91 / && !done { sub(/ typed 91 /, " typed 86 "); done = 1 } { print }' \
  "$work/session.rec" >"$work/edited.rec"
if "$headless" --data "$work/replay" --replay "$work/edited.rec" --verify 2>"$work/edited.err"; then
  echo "an edited recording verified"; exit 1
fi
grep -q 'the hi-score file differs' "$work/edited.err" || { cat "$work/edited.err"; exit 1; }
# A changed data file is the game's own copy again; in a recording of the
# older format (its table by hash alone) it is refused before it starts,
# naming the file.
rm -rf "$work/replay" && cp -r "$work/before" "$work/replay"
printf 'x' >>"$work/replay/Kv.Pcx"
"$headless" --data "$work/replay" --replay "$work/session.rec" --verify 2>"$work/changed.err" ||
  { cat "$work/changed.err"; echo "the game's own Kv.Pcx was not taken"; exit 1; }
grep -Ev '^(format|program|hiscore-bytes) ' "$work/session.rec" >"$work/old.rec"
status=0
"$headless" --data "$work/replay" --replay "$work/old.rec" --verify 2>"$work/changed.err" || status=$?
[ "$status" = 65 ] && grep -q 'Kv.Pcx' "$work/changed.err" || { cat "$work/changed.err"; echo "status $status"; exit 1; }
echo "record and replay: exact, and differences named"
