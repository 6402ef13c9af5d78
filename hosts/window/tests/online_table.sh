#!/usr/bin/env bash
# The window plays for a real online table (plumpedal-server and
# plumpedal-verifier on loopback, SQLite) under Xvfb: the game starts from
# the table's challenge and the default table (the player's own table, one
# that any result beats, would ask for a name: the default one does not),
# ends at the hi-score screen, and after the session the note's Y submits
# it. The table lists it verified; the terminal says "Verified: place 1
# online"; the kept recording is named for the table and names no table of
# the player's; the player's Snurrbas.hi is as it was. Each step waits for
# what it needs (a screenshot of level play, the hi-score file of the
# game's own folder, the window's title, the table's answer), with a deadline.
# With a sixth argument "daily" the window plays the day's challenge
# (--daily): the game starts from the day's clock, the one every client
# draws today, and the run is on the day's table as well as the all-time one;
# played again, the window races that run's ghost.
set -euo pipefail
plumpedal=$1
server=$2
verifier=$3
hiscore_file=$4
work=$(mktemp -d)
mkdir -p "$work/data" "$work/tmp" "$work/verifier"
cp "$5"/* "$work/data"/
"$hiscore_file" "$work/data/Snurrbas.hi" --all Lowe:-32000:1
cp "$work/data/Snurrbas.hi" "$work/mine"
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024x24 "$work"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
"$server" --db "$work/table.sqlite" --data "$5" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
TMPDIR=$work/verifier "$verifier" --db "$work/table.sqlite" --data "$5" 2>"$work/verifier.err" &
pids+=($!)
wait_for() {  # WHAT SECONDS COMMAND...: asks COMMAND every 0.2 s until it holds
  local what=$1 end=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ $SECONDS -lt $end ] || { echo "not within the deadline: $what"; tail -5 "$work/stderr" "$work/server.err" "$work/verifier.err" 2>/dev/null; exit 1; }
    sleep 0.2
  done
}
listening() { grep -q 'listening on http://127.0.0.1:[0-9]*/' "$work/server.out"; }
wait_for "the server listens" 10 listening
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/server.out")
mode=${6:-}
daily=()
[ "$mode" = daily ] && daily=(--daily)
TMPDIR=$work/tmp "$plumpedal" --nosound --data "$work/data" --table "$url" "${daily[@]}" --table-name 'Åse Ødegård' \
  >/dev/null 2>"$work/stderr" &
game=$!
pids+=($game)
window() { xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true; }
key() { window; xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
wait_for "the window" 10 window
# Enter through the start-up screen, the intro and both menus into a game
# on easy, until a screenshot shows level play.
in_play() {
  key Return
  key F12
  local shot
  shot=$(ls -t "$work/data/screenshots/"*.png 2>/dev/null | head -1)
  [ -n "$shot" ] && "$(dirname "$0")/in_play.py" "$shot"
}
wait_for "level play" 60 in_play
echo "playing for the table: level play"
key Escape  # the game ends: the hi-score screen makes the game's own table
own_table() { compgen -G "$work/tmp/plumpedal-replay-*/Snurrbas.hi" >/dev/null; }
wait_for "the hi-score screen" 20 own_table
echo "the hi-score screen wrote the table of the game's own folder"
# Out of the hi-score screen, and Esc quits from the menu; no key answers
# the question but Y and N.
ended() {
  key Escape
  xdotool getwindowname "$(xdotool search --name Plumpedal | head -1)" | grep -q "any key closes"
}
wait_for "the program's end" 30 ended
note() {
  xwd -id "$(xdotool search --name Plumpedal | head -1)" -silent >"$work/window.xwd" &&
    "$(dirname "$0")/note_box.py" "$work/window.xwd"
}
asked() { case $(note) in [0-9]*" "[2-9]) true ;; *) false ;; esac; }
wait_for "the question in a note" 10 asked
echo "the note asks: $(note) (columns lines)"
key y
said="plumpedal: Verified: place 1 online (easy "
[ "$mode" = daily ] && said="plumpedal: Verified: place 1 online, 1 today (easy "
verdict() { grep -q "$said" "$work/stderr"; }
wait_for "the verdict" 90 verdict
grep "Verified" "$work/stderr"
get() { python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=5).read())' "$url$1"; }
listed() { get "/api/table?difficulty=easy" | grep -q '"run"'; }
wait_for "the run on the table" 10 listed
key space
status=0
wait $game || status=$?
[ "$status" = 1 ] || { cat "$work/stderr"; echo "exit code $status, not 1"; exit 1; }
kept=$(ls "$work/data/recordings")
[[ "$kept" =~ _online\.rec$ ]] || { echo "kept as \"$kept\", not named for the table"; exit 1; }
grep -q '^hiscore-bytes missing$' "$work/data/recordings/$kept" ||
  { echo "the session did not start from the default table"; exit 1; }
id=$(get "/api/table?difficulty=easy" | python3 -c 'import json, sys; print(json.load(sys.stdin)["runs"][0]["run"])')
get "/api/runs/$id/recording" | cmp -s - "$work/data/recordings/$kept" ||
  { echo "the table holds another recording than the one kept"; exit 1; }
cmp -s "$work/data/Snurrbas.hi" "$work/mine" || { echo "the player's table changed"; exit 1; }
if [ "$mode" = daily ]; then
  # Another client's daily challenge today: the same clock the game started from.
  post() { python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(urllib.request.Request(sys.argv[1], data=b"", method="POST"), timeout=5).read())' "$url$1"; }
  read -r day clock < <(post "/api/challenge?daily=1" | python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["daily"], d["clock"])')
  grep -q "^clock $clock\$" "$work/data/recordings/$kept" || { grep '^clock' "$work/data/recordings/$kept"; echo "not the day's clock ($clock)"; exit 1; }
  get "/api/table?difficulty=easy&daily=$day" | grep -q "\"run\":\"$id\"" || { echo "not on the table of $day"; exit 1; }
  echo "the day's challenge of $day: played from its clock $clock, on the day's table"
fi
[ -z "$(ls "$work/tmp")" ] || { ls "$work/tmp"; echo "the game's own folder stayed"; exit 1; }
echo "online table: played from its challenge, submitted, verified and listed"
if [ "$mode" = daily ]; then
  # Played again that day, the day's best run (the one just verified) is raced.
  TMPDIR=$work/tmp "$plumpedal" --nosound --data "$work/data" --table "$url" --daily --table-name 'Åse Ødegård' \
    >/dev/null 2>"$work/stderr" &
  again=$!
  pids+=($again)
  racing() { grep -q "plumpedal: racing the day's best run, Åse Ødegård's" "$work/stderr"; }
  wait_for "the day's ghost raced" 20 racing
  kill "$again"
  wait "$again" || true
  echo "played again that day: the day's best run is raced as a ghost"
fi
