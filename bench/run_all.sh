#!/usr/bin/env bash
# Every speed figure in one run, each beside its anchor from the same run:
# builds in release mode, prints one table and writes it, with the machine
# it ran on, into docs/performance.md.
#   bench/run_all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUMPEDAL_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_modules" "$work"

rows=()
row() { rows+=("$(printf '| %s | %s | %s | %s | %s | %s |' "$@")"); }
met() { awk -v r="$1" -v g="$2" -v dir="$3" 'BEGIN { print ((dir == "min" ? r >= g : r <= g) ? "yes" : "no") }'; }

# Module rendering, times real time, against the faster of openmpt123 and xmp.
while read -r name _ ours openmpt xmp ratio; do
  best=$(awk -v a="$openmpt" -v b="$xmp" 'BEGIN { print (a > b ? a "x openmpt123" : b "x xmp") }')
  row "render $name" "${ours}x" "$best" "$ratio" "at least 2" "$(met "$ratio" 2 min)"
done < <(bench/mod_render.sh "$build" "$build/data/Game.mod" "$build/data/banana.mod" "$work/busy8.mod" | tail -n +2)

# A whole session against real time.
read -r _ program _ _ _ _ _ wall _ speed < <(bench/session_speed.sh "$build")
speed=${speed%x}
row "whole session, sound included" "${program} s in ${wall} s" "real time" "${speed}" "at least 500" "$(met "$speed" 500 min)"

# Video export of a 5-minute run against ffmpeg encoding the same frames from a pipe.
read -r _ ours _ _ theirs _ _ ratio _ < <(bench/video_export.sh "$build")
row "video export, 5 minutes at 1080p" "${ours} s" "ffmpeg ${theirs} s" "$ratio" "at most 1.15" "$(met "$ratio" 1.15 max)"

# Drawing: a landscape frame against memset, the copies against memcpy.
bench_out=$("$build/bench/graphics_bench" --benchmark_min_time=0.3 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g')
for pair in "landscapeFrame:4:memset" "copySurface:1.5:memcpy" "copyBackground:1.5:memcpy"; do
  IFS=: read -r name goal anchor <<<"$pair"
  read -r _ ns anchor_ns ratio < <(echo "$bench_out" | awk -v n="$name" '$1 == n')
  row "$name" "$(printf '%.0f ns' "$ns")" "$(printf '%.0f ns %s' "$anchor_ns" "$anchor")" "$ratio" "at most $goal" "$(met "$ratio" "$goal" max)"
done

# The window under Xvfb.
read -r _ _ _ menu _ _ _ play _ _ _ _ _ first _ < <(bench/window_cpu.sh "$build")
row "window CPU, title menu" "${menu} %" "one core" "$menu %" "at most 5 %" "$(met "$menu" 5 max)"
row "window CPU, play" "${play} %" "one core" "$play %" "at most 5 %" "$(met "$play" 5 max)"
row "start to first frame" "${first} ms" "" "" "at most 50 ms" "$(met "$first" 50 max)"

# The browser edition in headless Chromium, the window's play figure its anchor.
PLUMPEDAL_NATIVE_BUILD=$build tools/web >/dev/null
{
  read -r _ _ kb _ _ _ _ shown _ rate _ _ _ _ underruns _ _ cpu _ _ _ floor _ _ _ against spread \
    _ _ sounding _ _ _ against_sounding spread_sounding _ _ out _ _ _ base _ _ _ gap _
  read -r _ _ _ _ sent _ _ _ _ _ site twice _
  read -r _ _ touch_underruns _ _ _ touch_gap _
} < <(/usr/bin/python3 bench/web_page.py build-web/site 60)
site=${site%),}
touch_gap=${touch_gap%,}
row "page, all it loads" "${kb} KB gzip" "" "" "at most 2048 KB" "$(met "$kb" 2048 max)"
row "page, navigation to first frame" "${shown} ms" "" "" "at most 1000 ms" "$(met "$shown" 1000 max)"
row "page, retraces a second over 60 s of play" "$rate" "70" "" "at least 69.9" "$(met "$rate" 69.9 min)"
row "page, sound underruns in 60 s of play" "$underruns" "" "" "0" "$(met "$underruns" 0 max)"
row "page, bytes sent on a first visit" "$sent" "the site $site" "" "the site, each file once" \
  "$(if [ "$twice" = 0 ]; then met "$sent" "$site" max; else echo no; fi)"
row "page, sound underruns in 30 s steered by touch" "$touch_underruns" "" "" "0" "$(met "$touch_underruns" 0 max)"
row "page, longest gap steered by touch" "${touch_gap} ms" "by keys ${gap} ms" "" "at most 50 ms" \
  "$(met "$touch_gap" 50 max)"
ratio=$(awk -v a="$cpu" -v b="$play" 'BEGIN { printf "%.2f", a / b }')
row "page CPU, play (all of Chromium)" "${cpu} %" "window ${play} %" "$ratio" "at most 2" "$(met "$ratio" 2 max)"
# Against the floor page in the same minute: what any page with a canvas and a sound worklet costs.
spread=${spread%),}
row "page CPU against the floor page" "${cpu} %" "floor ${floor} %" "$against (${spread#(} by 10 s)" "at most 1.2" \
  "$(met "$against" 1.2 max)"
spread_sounding=${spread_sounding%),}
row "page CPU against the floor sounding below hearing" "${cpu} %" "floor ${sounding} %" \
  "$against_sounding (${spread_sounding#(} by 10 s)" "" ""
row "page, sound latency asked as 0 (headless: a fake device)" "output ${out} ms, base ${base} ms" "" "" "" ""

table=$(printf '%s\n' "| figure | ours | anchor | ratio | goal | met |" "|---|---|---|---|---|---|" "${rows[@]}")
echo "$table"
machine="$(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2; exit }'), $(nproc) cores, $(uname -sr)"
{
  echo "# Performance"
  echo
  echo "\`bench/run_all.sh\` on $(date -u +%Y-%m-%d), $machine, release build:"
  echo
  echo "$table"
  echo
  sed -n '/^## Notes/,$p' docs/performance.md
} > "$work/performance.md"
mv "$work/performance.md" docs/performance.md
