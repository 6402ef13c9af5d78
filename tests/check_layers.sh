#!/usr/bin/env bash
# The layers, bottom up: the emulated PC, the shared services, the
# subsystems, the screens' shell, the hosts. A folder includes only itself
# and the folders it is allowed below, so every arrow points one way; SDL
# belongs to the window host alone, emscripten to the web host, libavcodec
# and its kin to the video encoder.
set -euo pipefail
cd "$1"

declare -A allowed=(
  [platform]="platform"
  [services]="services platform"
  [graphics]="graphics platform"
  [sound]="sound platform"
  [game]="game graphics sound services platform"
  [intro]="intro graphics sound services platform"
  [hiscore]="hiscore game graphics sound services platform"
  [shell]="shell game graphics hiscore intro sound services platform"
  [hosts/web]="hosts/web hosts/screen hosts/headless shell platform"
  [hosts/screen]="hosts/screen platform"
  [hosts/video]="hosts/video hosts/screen platform"
)
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort; }

failed=0
for folder in "${!allowed[@]}"; do
  pattern="^(${allowed[$folder]// /|})/"
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*"([^"]+)".*/\1/' <<<"$text")
    if ! [[ $target =~ $pattern ]]; then
      echo "$file:$line: $folder/ may not include \"$target\""
      failed=1
    fi
  done < <(sources "$folder" | xargs -r grep -HnE "$include\"" || true)
done

# A library's headers in its own host only: only_in FOLDER NAME HEADER-PREFIX.
only_in() {
  while IFS=: read -r file line _; do
    case $file in "$1"/*) continue ;; esac
    echo "$file:$line: $2 is included outside $1/"
    failed=1
  done < <(sources shell services graphics game sound intro hiscore platform hosts tools tests bench |
           xargs -r grep -HnE "$include[<\"]$3" || true)
}
only_in hosts/window SDL SDL
only_in hosts/web emscripten emscripten
only_in hosts/video libavcodec libav
only_in hosts/video libswresample libsw

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "every include points down its layers; SDL only in hosts/window/, emscripten only in hosts/web/, libav only in hosts/video/"
