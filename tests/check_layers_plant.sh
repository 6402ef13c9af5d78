#!/usr/bin/env bash
# The layer check must refuse a tree with one wrong include (or link)
# planted in it: a game file that includes a host, the emulated PC reaching
# up in either include form or by climbing out of its folder, SDL in the
# game, one host reaching into another, emscripten outside the web host, libav
# outside the video encoder, libcurl outside the table's client, a folder with no row, and a target that links past its row.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
clean() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/platform"
  echo '#include "platform/vga.h"' >"$tree/platform/clean.h"
}
plant() {  # FOLDER/FILE LINE: one file holding one line, the rest of the tree clean
  clean
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >"$tree/$1"
  if "$check" "$tree" >/dev/null; then
    echo "the layer check let through $1: $2"
    exit 1
  fi
}
clean
"$check" "$tree" >/dev/null || { echo "the layer check refused a clean tree"; exit 1; }
plant game/level_play.cpp '#include "hosts/session/script.h"'
plant hiscore/hiscore_screen.h '  #  include "hosts/window/keymap.h"'
plant platform/timer.cpp '#include "services/frame_clock.h"'
plant platform/timer.cpp '#include <shell/program.h>'
plant platform/timer.cpp '#include "../shell/program.h"'
plant intro/intro.cpp '#include "shell/title_menu.h"'
plant services/random.cpp '#include "graphics/draw.h"'
plant sound/player.cpp '#include "game/play_state.h"'
plant game/level_play.cpp '#include <hosts/session/script.h>'
plant graphics/draw.cpp '#include <SDL.h>'
plant hosts/web/web_host.cpp '#include "hosts/window/keymap.h"'
plant hosts/window/sdl_host.cpp '#include <emscripten.h>'
plant hosts/window/main.cpp '#include <curl/curl.h>'
plant hosts/window/sdl_host.cpp '#include "hosts/web/web_keys.h"'
plant hosts/session/recording.cpp '#include "hosts/window/keymap.h"'
plant hosts/png/png_file.cpp '#include "shell/program.h"'
plant hosts/screen/enlarge.cpp '#include <hosts/session/recording.h>'
plant newfolder/thing.cpp '#include "platform/vga.h"'
plant hosts/newhost/thing.cpp '#include "platform/vga.h"'
# The links: a target that links a folder its row does not allow.
plant platform/CMakeLists.txt 'add_library(platform STATIC timer.cpp)
plumpedal_folder(platform platform)
target_link_libraries(platform PUBLIC shell)
add_library(shell STATIC x.cpp)
plumpedal_folder(shell shell)'
plant hosts/video/video_file.cpp '#include "hosts/session/output_file.h"'
plant hosts/headless/headless_host.cpp '#include <libavcodec/avcodec.h>'
plant hosts/window/sdl_video.cpp '#include <libswresample/swresample.h>'
echo "each planted include and link was refused"
