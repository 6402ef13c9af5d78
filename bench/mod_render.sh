#!/usr/bin/env bash
# Render speed of the MOD player against openmpt123 (--filter 2) and xmp
# (-i linear), all to /dev/null, on the same modules, in one run.
#   bench/mod_render.sh [RELEASE_BUILD_DIR [MODULE...]]
# Without modules it renders the three that bench/make_modules writes.
set -euo pipefail
build=${1:-build-release}
modplay=$build/tools/plumpedal-modplay
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shift || true
if [ $# -gt 0 ]; then
  cp "$@" "$work"/
else
  "$build/bench/make_modules" "$work"
fi
# The best of eleven runs' wall time, in seconds: a render takes tens of
# milliseconds, where a virtual machine's hiccups weigh, and the fastest run
# is the one least disturbed (for every player alike).
seconds() {
  local best=""
  for _ in $(seq 11); do
    local t start
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
printf '%-14s %8s %10s %10s %10s %8s\n' module song_s ours_x openmpt_x xmp_x ratio
for f in "$work"/*.mod; do
  # The song's length in seconds: where this player comes round to its start.
  length=$("$modplay" "$f" --trace "$work/trace" >/dev/null && awk 'END { printf "%.2f", $1 / 44100 }' "$work/trace")
  ours=$(seconds "$modplay" "$f" --seconds "$length" --wav /dev/null)
  openmpt=$(seconds openmpt123 --batch --quiet --filter 2 --samplerate 44100 --force -o /dev/null "$f")
  xmp=$(seconds xmp --quiet -i linear -f 44100 -o /dev/null "$f")
  awk -v n="$(basename "$f")" -v len="$length" -v a="$ours" -v b="$openmpt" -v c="$xmp" 'BEGIN {
    fa = len / (a > 0 ? a : 0.001); fb = len / (b > 0 ? b : 0.001); fc = len / (c > 0 ? c : 0.001)
    best = fb > fc ? fb : fc
    printf "%-14s %8.1f %10.0f %10.0f %10.0f %8.2f\n", n, len, fa, fb, fc, fa / best }'
done
