#!/usr/bin/env bash
# Video export against ffmpeg: a 5-minute recorded run (the benchmark
# session's keys: the intro, then play) exported by plumpedal-headless
# --video, and the same frames (bench/video_frames: the same pictures, raw
# yuv420p down a pipe) with the run's WAV encoded by ffmpeg with the same
# settings, side by side in one run. Prints both wall times and their ratio.
#   bench/video_export.sh [RELEASE_BUILD_DIR] [HEIGHT]
set -euo pipefail
build=${1:-build-release}
height=${2:-1080}
width=$(( ((height * 4 + 2) / 3 + 1) & ~1 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/data/* "$work"/
"$(dirname "$0")/session_keys.sh" > "$work/keys"
headless="$build/hosts/headless/plumpedal-headless"
"$headless" --data "$work" --script "$work/keys" --until 21000 --record "$work/run.rec" --wav "$work/run.wav"

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
start=$(date +%s%N)
"$headless" --data "$work" --replay "$work/run.rec" --video "$work/ours.mp4" --video-height "$height" 2>/dev/null
ours=$(seconds "$start" "$(date +%s%N)")

# The export's own settings (hosts/video/video_file.h), frame for frame.
start=$(date +%s%N)
"$build/bench/video_frames" "$work" "$work/run.rec" "$height" |
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s "${width}x${height}" -framerate 70 -i pipe: -i "$work/run.wav" \
    -c:v libx264 -preset medium -tune animation -crf 18 -profile:v high -g 140 \
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -chroma_sample_location center \
    -c:a aac -b:a 192k -movflags +faststart "$work/ffmpeg.mp4"
theirs=$(seconds "$start" "$(date +%s%N)")

frames() { ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$1"; }
[ "$(frames "$work/ours.mp4")" = "$(frames "$work/ffmpeg.mp4")" ] || { echo "the two videos differ in frames"; exit 1; }
size() { stat -c %s "$1"; }
awk -v o="$ours" -v t="$theirs" -v so="$(size "$work/ours.mp4")" -v st="$(size "$work/ffmpeg.mp4")" -v f="$(frames "$work/ours.mp4")" \
  'BEGIN { printf "export %s s, ffmpeg %s s, ratio %.2f (%d frames, %.1f MB against %.1f MB)\n", o, t, o / t, f, so / 1e6, st / 1e6 }'
