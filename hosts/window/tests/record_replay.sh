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
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$work"
# A Norwegian keyboard, as the player's: æ, ø and å on keys of their own.
# For a letter the layout lacks, xdotool binds a spare key to it for the
# moment it types it, and a busy window that looks the key up after the
# binding has gone sees another letter or none (an æ went missing so).
setxkbmap no
use_status "$work/status"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/device.raw" "$plumpedal" --volume 50 --data "$work/data" --record "$work/session.rec" --wav "$work/window.wav" \
  >/dev/null 2>"$work/stderr" &
game=$!
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
# Held for N retraces of the program's own time: what the test plays.
hold_for() { local from; from=$(status retrace); wait_retrace $((from + $1)); }
wait_mode_reading 13  # the intro, after the start-up screen
press space           # the intro, cut short
wait_reading "$(status retrace)"  # the menu takes keys from its 91st frame
press Return          # play
hold_for 10
press Return          # the first difficulty
wait_reading "$(status retrace)"  # the game reads the keyboard
window
xdotool keydown Control_L keydown Right
hold_for 210
xdotool keyup Right keydown Left
hold_for 140
xdotool keyup Left keyup Control_L
hold_for 35
# A pause in the middle of play: the picture and the sound device's output
# stand still (after what the device still held), then go on. The
# recording keeps no trace of it.
press Pause
# What the device still held plays out: the last 0.1 s it wrote is silence.
device_quiet() {
  python3 - "$work/device.raw" <<'PY'
import os, sys
size = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "rb") as f:
    f.seek(max(0, size - 17640))
    tail = f.read()
sys.exit(0 if len(tail) == 17640 and not any(tail) else 1)
PY
}
wait_for "the sound device to go quiet" device_quiet
played=$(stat -c %s "$work/device.raw")
press F12
wait_files "$work/data/screenshots/*.png" 1
press F12
wait_files "$work/data/screenshots/*.png" 2
# Half a second of the device's silence, at the least.
device_on() { [ "$(stat -c %s "$work/device.raw")" -ge $((played + 88200)) ]; }
wait_for "half a second more from the sound device" device_on
silent=$(stat -c %s "$work/device.raw")
press Pause
shots=("$work"/data/screenshots/*.png)
[ ${#shots[@]} = 2 ] && cmp -s "${shots[0]}" "${shots[1]}" || { echo "the picture moved while paused"; exit 1; }
python3 - "$work/device.raw" "$played" "$silent" <<'PY' || { echo "the sound went on while paused"; exit 1; }
import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):int(sys.argv[3])]
sys.exit(0 if len(data) > 44100 and not any(data) else 1)
PY
hold_for 35
press Escape          # the game ends: a name for the table
wait_buffer_read      # the name asked for (play reads the port)
# Typed as taps, each taken before the next: 'Åse æøå'.
for key in shift+aring s e space ae oslash aring; do press "$key"; done
# A letter held for about a second and a half repeats at the PC's rate
# (after 500 ms, 10.9 a second), not at the X server's: the server's
# repeats are dropped. How long it was held is what the program was
# handed, read from the recording: on a busy machine the keyup's own
# xdotool may start late, and the program's clock runs on meanwhile.
before=$(status keys) released=$(status releases)
xdotool keydown z
wait_for "the z taken" keys_beyond "$before"
hold_for 105
xdotool keyup z
wait_for "the z's release taken" releases_beyond "$released"
press Return
hold_for 210          # the table looked at for three seconds: what the test plays
press space           # the hi-score screen
wait_reading "$(status retrace)"  # the menu's 91st frame
press Escape          # quit from the menu
closes() { xdotool search --name 'any key closes' >/dev/null; }
wait_for "the exit screen" closes
window
xdotool key space     # the exit screen
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$work/stderr"; echo "the window's exit code is $status, not 1"; exit 1; }
grep -q ' typed 91 ' "$work/session.rec" || { echo "no æ typed in the recording"; exit 1; }
[ "$(grep -c ' typed 7A ' "$work/session.rec")" = 1 ] || { echo "the held z was typed more than once"; exit 1; }
python3 - "$work/data/Snurrbas.hi" "$work/session.rec" <<'PY' || { echo "the held z did not repeat at the PC's rate"; exit 1; }
import re, sys
table = open(sys.argv[1], "rb").read()
names = [table[i * 44 + 1 : i * 44 + 1 + table[i * 44]] for i in range(10)]
name = max(names, key=lambda n: n.count(b"z"))
typed = name.count(b"z")
# Program time: 44100 x 1193182 a second, a retrace every 630 samples.
second = 44100 * 1193182
retrace = 630 * 1193182
def at(line):
    n, sub = line.split()[0].split("+")
    return int(n) * retrace + int(sub)
lines = open(sys.argv[2]).read().splitlines()
press = [at(l) for l in lines if re.search(r" press scan:2C\b", l)]
release = [at(l) for l in lines if re.search(r" release scan:2C\b", l)]
held = release[0] - press[0]
# The press types one, then the PC repeats from 500 ms at 10.9 a second.
delay, interval = second // 2, second * 10 // 109
expected = 1 + (0 if held <= delay else (held - delay - 1) // interval + 1)
room = 40 - (len(name) - typed)  # a name is cut to 40
print(f"a z held for {held / second:.2f} s of program time typed {typed} times ({expected} at the PC's rate)")
# The X server would give about 25 a second after 660 ms.
sys.exit(0 if abs(typed - min(expected, room)) <= 1 or (expected >= room and typed == room) else 1)
PY
grep -c ' press ' "$work/session.rec" | xargs echo "keys pressed:"

# The volume is the device's alone: half the setting, a quarter of the
# amplitude there; the WAV (and so the recording) has the card's own. The
# device never holds more than a quarter of the WAV's loudest sample, and
# it may hold less: at the card's own level the loudest moment is one
# effect, which the device may not have played by the time the window
# closed (its pause and a busy machine's late turns put silence in its
# stream, so no stretch of it lines up with the WAV's by position). A
# volume that reached the WAV too, or did not reach the device, or took
# half the amplitude (0.5) falls outside.
python3 - "$work/device.raw" "$work/window.wav" <<'PY' || { echo "the volume is not the device's alone"; exit 1; }
import array, sys
device, wav = array.array("h", open(sys.argv[1], "rb").read()), array.array("h", open(sys.argv[2], "rb").read()[44:])
ratio = max(map(abs, device)) / max(map(abs, wav))
print(f"device peak / WAV peak at --volume 50: {ratio:.3f}")
sys.exit(0 if 0.15 <= ratio <= 0.26 else 1)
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
