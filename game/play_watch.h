// Play followed from outside: a host that reports on a session's games (the
// headless host's --result) is told as each game starts, its seed taken,
// and as each frame of play ends. Nothing in the game reads it back, and
// with no watcher it costs one test a frame.
#pragma once

#include <cstdint>

#include "game/play_state.h"

namespace game {

class PlayWatcher {
public:
    virtual ~PlayWatcher() = default;
    // generator: the random generator's state, here the seed just taken.
    virtual void gameStarted(const PlayState&, std::uint32_t /*generator*/) {}
    // After the frame's every change, its countdown included. endKeys: the
    // frame saw the hidden combination (29h) that ends the level.
    virtual void framePlayed(const PlayState&, std::uint32_t /*generator*/, bool /*endKeys*/) {}
};

// Set by the host for as long as it watches; none by default.
extern PlayWatcher* playWatcher;

}  // namespace game
