#!/usr/bin/env bash
# Every session in the window is kept in the data folder's recordings/,
# without --record: it verifies in a fresh folder with another table. The
# newest 50 stay, and every one that entered the table; the player's own
# files there are left alone.
set -euo pipefail
plumpedal=$1
headless=$2
work=$(mktemp -d)
mkdir -p "$work/data/recordings" "$work/fresh"
cp "$3"/* "$work/data"/ && cp "$3"/* "$work/fresh"/
printf 'not a table' >"$work/fresh/Snurrbas.hi"
cd "$work/data/recordings"
for s in $(seq -w 10 64); do echo old >"2000-01-01_00.00.$s.rec"; done  # 55 older sessions
echo table >2000-01-01_00.00.00_500_table.rec
echo mine >mine.rec
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1280x1024x24 "$work"
"$plumpedal" --nosound --data "$work/data" --quit-after 3 2>"$work/stderr" || true
new=$(ls | grep -v '^2000-' | grep -v '^mine.rec$' || true)
[[ "$new" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}\.[0-9]{2}\.[0-9]{2}\.rec$ ]] ||
  { cat "$work/stderr"; ls; echo "no recording kept of the session (\"$new\")"; exit 1; }
"$headless" --data "$work/fresh" --replay "$new" --verify
[ "$(ls | grep -c '^2000-01-01_00.00.[0-9]*.rec$')" = 49 ] || { ls; echo "not the newest 50 kept"; exit 1; }
[ ! -e 2000-01-01_00.00.15.rec ] && [ -e 2000-01-01_00.00.16.rec ] || { ls; echo "not the oldest removed"; exit 1; }
[ -e 2000-01-01_00.00.00_500_table.rec ] && [ -e mine.rec ] || { echo "a table's run or the player's file went"; exit 1; }
echo "kept runs: the session kept and verified, the newest 50 and the table's kept"
