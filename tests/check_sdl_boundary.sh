#!/usr/bin/env bash
# SDL belongs to the SDL host alone: the game and the emulated PC never see it.
set -euo pipefail
cd "$1"
hits=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' \
  --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  shell graphics game sound intro hiscore platform tools tests bench 2>/dev/null \
  | grep -v '^platform/host/sdl/' || true)
if [ -n "$hits" ]; then
  echo "SDL is included outside platform/host/sdl/:"
  echo "$hits"
  exit 1
fi
echo "no SDL outside platform/host/sdl/"
