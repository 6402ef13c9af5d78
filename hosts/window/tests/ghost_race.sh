#!/usr/bin/env bash
# Racing a ghost in a real window under Xvfb. Shown over a recording by the
# viewer at a retrace of play, a run's own ghost sits exactly on its face
# (outside the status band the picture is the one plumpedal-headless
# --snap writes there), another run's ghost changes one face's box of it
# and the band's note, and G hides it (the snap again). Played live with a
# ghost and G pressed, the session's recording verifies with the same
# hashes a replay without any ghost makes.
set -euo pipefail
plumpedal=$1
headless=$2
work=$(mktemp -d)
mkdir "$work/data"
cp "$3"/* "$work/data"/
# Two easy games of one start, the face running different ways.
game() {
  printf '575 tap Space\n800 tap Enter\n830 tap Enter\n1000 press %s\n1200 press LCtrl\n1500 release LCtrl\n' "$1"
  printf '1600 release %s\n1700 press %s\n2000 press LCtrl\n2400 release LCtrl\n2500 release %s\n3000 tap Esc\n' "$1" "$2" "$2"
}
game Right Left >"$work/a.keys"
game Left Right >"$work/b.keys"
"$headless" --data "$work/data" --script "$work/a.keys" --until 3600 --record "$work/a.rec" --snap 2031:"$work/a.png"
"$headless" --data "$work/data" --script "$work/b.keys" --until 3600 --record "$work/b.rec" --ghost "$work/b.ghost"
# A ghost to be had or none: each refused before the window opens, in words.
printf 'PLGH\002' >"$work/new.ghost"
echo hello >"$work/bad.rec"
sed 's/^file Kv.Pcx .*/file Kv.Pcx 00000000000000000000000000000000/' "$work/b.rec" >"$work/other.rec"
for case in "$work/none:No such file" "$work/new.ghost:of version 2" "$work/bad.rec:expected a time" \
            "/dev/zero:not a file" "$work/other.rec:does not play here"; do
  status=0
  "$plumpedal" --nosound --data "$work/data" --ghost "${case%%:*}" 2>"$work/refused.err" || status=$?
  [ "$status" = 64 ] && grep -q -- "--ghost: .*${case#*:}" "$work/refused.err" ||
    { cat "$work/refused.err"; echo "--ghost ${case%%:*}: status $status"; exit 1; }
done
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$work"
mkdir -p "$XDG_CONFIG_HOME" "$work/tmp"
export TMPDIR="$work/tmp"  # where the viewer and the ghost's replay make their folders
end() { kill -TERM "$1"; }

# The viewer held at retrace 2031 of A with a ghost; with `hide`, G pressed there.
watch() {
  use_status "$work/status"
  "$plumpedal" --nosound --data "$work/data" --play "$work/a.rec" --ghost "$1" --at r2031 --paused \
    --last-picture "$work/$2.png" 2>"$work/$2.err" &
  local viewer=$!
  wait_shown 2031
  if [ "${3:-}" = hide ]; then press g; fi
  end $viewer
  wait $viewer || { cat "$work/$2.err"; echo "the viewer with $1 failed"; exit 1; }
}
watch "$work/a.rec" own
watch "$work/b.rec" other
watch "$work/b.ghost" hidden hide
# What differs from the snap: the band's note (rows 11..18), and outside it
# only a face's box where the other run's face is.
python3 - "$work" <<'PY'
import struct, sys, zlib

def png(path):
    data = open(path, 'rb').read()
    at, idat, width, height = 8, b'', 0, 0
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b'IHDR':
            width, height = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            idat += body
        at += 12 + n
    raw, rows, prior, stride = zlib.decompress(idat), [], bytearray(width * 3), width * 3
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prior[i]
            c = prior[i - 3] if i >= 3 else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
            line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prior = line
    return width, height, rows

work = sys.argv[1]
w, h, snap = png(f'{work}/a.png')
def changed(name):
    _, _, rows = png(f'{work}/{name}.png')
    return [(x, y) for y in range(h) for x in range(w) if rows[y][3 * x:3 * x + 3] != snap[y][3 * x:3 * x + 3]]
def fail(why):
    print(why)
    sys.exit(1)
own, other, hidden = changed('own'), changed('other'), changed('hidden')
band = lambda cells: [c for c in cells if 11 <= c[1] <= 18]
if not band(own) or not band(other):
    fail('no note in the status band')
if len(band(own)) != len(own):
    fail(f'the run\'s own ghost is not on its face: {len(own) - len(band(own))} pixels differ outside the band')
face = [c for c in other if not 11 <= c[1] <= 18]
if not face:
    fail('the other run\'s ghost is nowhere')
xs, ys = [x for x, _ in face], [y for _, y in face]
if max(xs) - min(xs) >= 20 or max(ys) - min(ys) >= 20:
    fail(f'the ghost covers more than a face: {min(xs)}..{max(xs)} x {min(ys)}..{max(ys)}')
if hidden:
    fail(f'G left {len(hidden)} pixels of the ghost')
print(f'the ghost: its note, and a face at {min(xs)}..{max(xs)} x {min(ys)}..{max(ys)}; G hides it')
PY

# Live, with B's ghost: G pressed twice in play goes to the game as well.
use_status "$work/status"
"$plumpedal" --nosound --data "$work/data" --ghost "$work/b.rec" --record "$work/live.rec" >/dev/null 2>"$work/live.err" &
game=$!
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
hold_for() { local from; from=$(status retrace); wait_retrace $((from + $1)); }
wait_mode_reading 13
press space
wait_reading "$(status retrace)"
press Return
hold_for 10
press Return
wait_reading "$(status retrace)"
window
xdotool keydown Right
hold_for 140
press g
hold_for 70
press g
xdotool keyup Right
hold_for 35
left=$(status retrace)
press Escape          # the game ends; no rank in a new table, so the hi-score screen
wait_reading "$left"
press space
wait_reading "$(status retrace)"  # the menu's 91st frame
press Escape          # quit from the menu
closes() { xdotool search --name 'any key closes' >/dev/null; }
wait_for "the exit screen" closes
window
xdotool key space
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$work/live.err"; echo "the window's exit code is $status, not 1"; exit 1; }
[ "$(grep -c ' press scan:22/67' "$work/live.rec")" = 2 ] || { grep ' press ' "$work/live.rec"; echo "G did not reach the game twice"; exit 1; }
"$headless" --data "$work/data" --replay "$work/live.rec" --verify
echo "raced: the recording made with a ghost replays exactly without one"
