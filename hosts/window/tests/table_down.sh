#!/usr/bin/env bash
# The window plays for the online table (table = in settings.ini) when the
# table is down: the game starts at once on this computer's clock, and a
# note on the window and a line on the terminal say why; the session is
# kept as any other (not named for the table), the player's own table left
# alone. An address other than http on loopback or https, and a name the
# table cannot take, are refused before the window opens (exit 64).
set -euo pipefail
plumpedal=$1
work=$(mktemp -d)
mkdir -p "$work/data" "$work/config/plumpedal"
cp "$2"/* "$work/data"/
printf 'the player'"'"'s own table\n' >"$work/data/Snurrbas.hi"
cp "$work/data/Snurrbas.hi" "$work/mine"
# A loopback port that nothing listens on.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
refused() {  # WHAT SAID ARGS...: exit 64 and the reason, before any window
  local what=$1 said=$2 status=0
  shift 2
  env -u DISPLAY "$plumpedal" --nosound --data "$work/data" "$@" >/dev/null 2>"$work/err" || status=$?
  [ "$status" = 64 ] && grep -q -- "$said" "$work/err" ||
    { cat "$work/err"; echo "$what: exit $status, not 64 with \"$said\""; exit 1; }
  echo "$what: refused"
}
refused "plain http elsewhere" "plain http goes to this computer only" --table http://example.com
refused "ftp" "only http (on this computer) and https" --table ftp://127.0.0.1/
refused "a name of 25 characters" "longer than 24" --table "http://127.0.0.1:$port" --table-name xxxxxxxxxxxxxxxxxxxxxxxxx
refused "a name with a control character" "control" --table "http://127.0.0.1:$port" --table-name "$(printf 'a\tb')"
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024x24 "$work"
printf 'table = http://127.0.0.1:%s\ntable-name = Tester\n' "$port" >"$XDG_CONFIG_HOME/plumpedal/settings.ini"
before=$(date +%s)
"$plumpedal" --nosound --data "$work/data" --quit-after 20 >/dev/null 2>"$work/stderr" &
game=$!
note() {  # the note's columns and lines as the window shows it now
  local id
  id=$(xdotool search --name Plumpedal 2>/dev/null | head -1) || return 0
  [ -n "$id" ] && xwd -id "$id" -silent >"$work/window.xwd" 2>/dev/null && "$(dirname "$0")/note_box.py" "$work/window.xwd"
}
# The note of several lines, once the window has started: looked for
# while the window stays (20 s; a busy machine starts it late).
shown=""
while kill -0 $game 2>/dev/null; do
  shown=$(note || true)
  case $shown in [0-9]*" "[2-9]) break ;; esac
  sleep 0.1
done
case $shown in [0-9]*" "[2-9]) echo "the note on the window: $shown (columns lines)" ;;
  *) cat "$work/stderr"; echo "no note of the table's absence on the window (\"$shown\")"; exit 1 ;; esac
status=0
wait $game || status=$?
[ "$status" = 0 ] || { cat "$work/stderr"; echo "exit $status, not 0 (closed by --quit-after)"; exit 1; }
grep -q "The online table is unavailable (there is no connection to it" "$work/stderr" &&
  grep -q "plays on this computer's clock" "$work/stderr" ||
  { cat "$work/stderr"; echo "the terminal was not told"; exit 1; }
kept=$(ls "$work/data/recordings")
[[ "$kept" =~ ^[0-9-]{10}_[0-9.]{8}\.rec$ ]] || { echo "kept as \"$kept\", not as a session of this computer's"; exit 1; }
# Its clock is the wall clock's at the start (seconds of the day, within a minute).
clock=$(sed -n 's/^clock \(..\):\(..\):\(..\)$/\1 \2 \3/p' "$work/data/recordings/$kept")
read -r h m s <<<"$clock"
wall=$(( (before - $(date -d "$(date -d @"$before" +%F) 00:00" +%s)) ))
played=$((10#$h * 3600 + 10#$m * 60 + 10#$s))
diff=$(( (played - wall + 86400) % 86400 ))
[ "$diff" -le 60 ] || { echo "played from $clock, not this computer's clock"; exit 1; }
grep -q '^hiscore-bytes [1-9]' "$work/data/recordings/$kept" ||
  { echo "the session did not start from the player's own table"; exit 1; }
cmp -s "$work/data/Snurrbas.hi" "$work/mine" || { echo "the player's table changed"; exit 1; }
echo "table down: the game played on this computer's clock, and the note said why"
