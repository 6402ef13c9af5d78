#!/usr/bin/env bash
# A speed change must not change a byte: renders the same things with two
# builds and compares them. WAVs and per-tick traces of the game's modules
# and the benchmark's, and a whole scripted session (WAV, display dumps
# along the way, the hi-score file it leaves).
#   bench/same_output.sh BUILD_BEFORE BUILD_AFTER
set -euo pipefail
[ $# = 2 ] || { echo "usage: bench/same_output.sh BUILD_BEFORE BUILD_AFTER" >&2; exit 64; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/mods"
cp "$1"/data/*.mod "$work/mods/"
"$1/bench/make_modules" "$work/mods"

# The session of bench/session_speed.sh, with dumps every 2,500 retraces.
"$1/tools/plumpedal-hiscore-file" "$work/hiscore" --all x:-32768:1
"$(dirname "$0")/session_keys.sh" > "$work/keys"

for side in before after; do
  build=$([ $side = before ] && echo "$1" || echo "$2")
  out=$work/$side
  mkdir -p "$out/data"
  for f in "$work"/mods/*.mod; do
    n=$(basename "$f" .mod)
    "$build/tools/plumpedal-modplay" "$f" --wav "$out/$n.wav" --trace "$out/$n.trace"
  done
  cp "$build"/data/* "$out/data/"
  cp "$work/hiscore" "$out/data/Snurrbas.hi"
  dumps=()
  for n in $(seq 100 2500 42600) end; do dumps+=(--dump "$n:$out/dump-$n"); done
  status=0
  "$build/hosts/headless/plumpedal-headless" --data "$out/data" --script "$work/keys" --until 50000 \
    --wav "$out/session.wav" "${dumps[@]}" || status=$?
  echo "$status" > "$out/status"
  cp "$out/data/Snurrbas.hi" "$out/hiscore"
  rm -rf "$out/data"
done

different=0
for f in "$work"/before/*; do
  n=$(basename "$f")
  if ! cmp -s "$f" "$work/after/$n"; then
    echo "differs: $n"
    different=1
  fi
done
count=$(find "$work/before" -type f | wc -l)
bytes=$(cat "$work"/before/* | wc -c)
[ "$different" = 0 ] && echo "same: $count files, $bytes bytes"
exit "$different"
