#!/usr/bin/env bash
# The window destroyed from outside (xdotool windowclose) or its client
# killed (a window manager's kill) under Xvfb: the program ends as a close
# of the window ends it, exit code 0, no X error, the hi-score file whole
# and no temporary file left.
set -euo pipefail
plumpedal=$1
data=$(mktemp -d)
cp "$2"/* "$data"/
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1024x768x24 "$data"
head -c 432 /dev/urandom >"$data/Snurrbas.hi"
cp "$data/Snurrbas.hi" "$data/before"
for how in windowclose windowkill; do
    "$plumpedal" --nosound --data "$data" >/dev/null 2>"$data/stderr" &
    game=$!
    xdotool search --sync --name Plumpedal >/dev/null
    sleep 2
    xdotool search --name Plumpedal "$how"
    status=0
    wait $game || status=$?
    [ "$status" = 0 ] || { cat "$data/stderr"; echo "$how: exit code $status, not 0"; exit 1; }
    if grep -q "X Error" "$data/stderr"; then cat "$data/stderr"; echo "$how: an X error"; exit 1; fi
    cmp -s "$data/Snurrbas.hi" "$data/before" || { echo "$how: the hi-score file changed"; exit 1; }
    if ls -A "$data" | grep -q '\.new'; then echo "$how: a temporary file was left"; exit 1; fi
done
echo "closed from outside: ends as a close does"
