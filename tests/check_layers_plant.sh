#!/usr/bin/env bash
# The layer check must refuse a tree with one wrong include planted in it:
# a game file that includes a host, the emulated PC reaching up, SDL in the game,
# one host reaching into another, emscripten outside the web host, libav
# outside the video encoder.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
plant() {  # FOLDER/FILE LINE: one file holding one include, the rest of the tree clean
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$1")" "$tree/platform"
  echo '#include "platform/vga.h"' >"$tree/platform/clean.h"
  printf '%s\n' "$2" >"$tree/$1"
  if "$check" "$tree" >/dev/null; then
    echo "the layer check let through $1: $2"
    exit 1
  fi
}
"$check" "$tree" >/dev/null || { echo "the layer check refused a clean tree"; exit 1; }
plant game/level_play.cpp '#include "hosts/headless/script.h"'
plant hiscore/hiscore_screen.h '  #  include "hosts/window/keymap.h"'
plant platform/timer.cpp '#include "services/frame_clock.h"'
plant intro/intro.cpp '#include "shell/title_menu.h"'
plant services/random.cpp '#include "graphics/draw.h"'
plant sound/player.cpp '#include "game/play_state.h"'
plant graphics/draw.cpp '#include <SDL.h>'
plant hosts/web/web_host.cpp '#include "hosts/window/keymap.h"'
plant hosts/window/sdl_host.cpp '#include <emscripten.h>'
plant hosts/video/video_file.cpp '#include "hosts/headless/output_file.h"'
plant hosts/headless/headless_host.cpp '#include <libavcodec/avcodec.h>'
plant hosts/window/sdl_video.cpp '#include <libswresample/swresample.h>'
echo "each planted include was refused"
