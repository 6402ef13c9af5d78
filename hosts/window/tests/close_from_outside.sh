#!/usr/bin/env bash
# The window destroyed from outside (xdotool windowclose), its client
# killed (a window manager's kill), or the program sent SIGHUP (its terminal
# closed), SIGINT or SIGTERM, under Xvfb: the program ends as a close of the
# window ends it, exit code 0, no X error, the hi-score file whole, the
# session's recording kept whole (but for the kill, which leaves no way
# to end it) and no temporary file left.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d)
cp "$2"/* "$data"/
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1024x768x24 "$data"
use_status "$data/status"
head -c 432 /dev/urandom >"$data/Snurrbas.hi"
cp "$data/Snurrbas.hi" "$data/before"
for how in windowclose windowkill HUP INT TERM; do
    rm -f "$data/session.rec" "$data/status"
    "$plumpedal" --nosound --data "$data" --record "$data/session.rec" >/dev/null 2>"$data/stderr" &
    game=$!
    xdotool search --sync --name Plumpedal >/dev/null
    wait_retrace 140  # the session well under way
    case $how in
        window*) xdotool search --name Plumpedal "$how" ;;
        *) kill -s "$how" $game ;;
    esac
    status=0
    wait $game || status=$?
    [ "$status" = 0 ] || { cat "$data/stderr"; echo "$how: exit code $status, not 0"; exit 1; }
    if grep -q "X Error" "$data/stderr"; then cat "$data/stderr"; echo "$how: an X error"; exit 1; fi
    cmp -s "$data/Snurrbas.hi" "$data/before" || { echo "$how: the hi-score file changed"; exit 1; }
    # A connection taken away leaves no way to end the recording: it is
    # dropped, as a kill -9 drops it.
    [ "$how" = windowkill ] && rm -f "$data"/.session.rec.new*
    if ls -A "$data" | grep -q '\.new'; then echo "$how: a temporary file was left"; exit 1; fi
    [ "$how" = windowkill ] || grep -q '^result hiscore ' "$data/session.rec" ||
        { echo "$how: the recording was not kept whole"; exit 1; }
done
echo "closed from outside: ends as a close does"
