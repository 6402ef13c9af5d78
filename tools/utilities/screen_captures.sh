#!/usr/bin/env bash
# The intro's phases, the title menu, the difficulty menu, the greetings page
# and the hi-score table as PNGs in docs/screens/, played through plumpedal-headless on the
# build's data (in a copy, so no hi-score file lands in the build).
#   tools/utilities/screen_captures.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
headless=$build/hosts/headless/plumpedal-headless
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/data/* "$work"/
shots=$root/docs/screens
# The menu reads keys from its 91st frame (about retrace 755 with the song
# to load): Down twice and back, the greetings page, then the difficulty menu.
# The intro, whole: the flight, the unrolled strip, the band stretched open
# with the lower logo, the sparks, the bouncing logo.
"$headless" --data "$work" --until 2300 --snap 1060:"$shots/intro-flight.png" --snap 1500:"$shots/intro-unrolled.png" \
  --snap 1730:"$shots/intro-stretched.png" --snap 1800:"$shots/intro-sparks.png" --snap 2080:"$shots/intro-bounce.png"
# A key during the flight cuts the intro short.
cat > "$work/menu" <<'KEYS'
680 tap Space
800 tap Down
810 tap Up
900 tap Up
910 tap Up
920 tap Enter
1100 tap Space
KEYS
"$headless" --data "$work" --script "$work/menu" --until 1200 \
  --snap 880:"$shots/menu.png" --snap 1050:"$shots/greetings.png"
cat > "$work/difficulty" <<'KEYS'
680 tap Space
800 tap Enter
820 tap Down
KEYS
"$headless" --data "$work" --script "$work/difficulty" --until 900 --snap 880:"$shots/difficulty.png"
# A game ended at once, a place won against a table of low scores, a name typed.
"$build/tools/plumpedal-hiscore-file" "$work/Snurrbas.hi" "Ola Nordmann:2450:1" "Sauen Dolly:1800:2" \
  "Grautkokaren:1210:3" "Bamse:930:1" "Tante Ragnhild:600:2" "Petter:450:3" "Lefse:300:1" "Trollet:150:2" \
  "Ingen:-60:3" "Nokon:-90:1"
cat > "$work/hiscore" <<'KEYS'
680 tap Space
800 tap Enter
830 tap Enter
1400 tap Esc
2900 type Kari
3000 tap Enter
KEYS
"$headless" --data "$work" --script "$work/hiscore" --until 4000 --snap 3900:"$shots/hiscore.png"
echo "wrote $shots/{intro-*,menu,greetings,difficulty,hiscore}.png"
