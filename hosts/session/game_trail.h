// A game as the online table knows it, taken from play as it goes
// (game/play_watch.h): its fingerprint, and the levels it left with the
// hidden combination that ends a level.
//
// The fingerprint is XXH3 over what each frame of play leaves to be seen,
// from the game's first frame to its last: the generator's state (the seed
// and every draw since), the player's place and height, every animal's
// place, hits and speed, each flyer that is out, the money, the level and
// its countdown. A game played again from another moment of the program
// (a recording moved to another start clock so that the game starts at
// the same time of day) is the same game, and so is one with another name
// typed, or with keys the game did not act on: at the joke screens, a
// letter in play, a lock key's light. What never shows by itself is left
// out, so that a key that only stirs it cannot make a copy new: the face
// drawn, the landing timer, the running direction (it shows in the
// steps), the jump flags (they show in the jump), a flyer's state while it
// is away. Two games whose play differs anywhere differ here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/play_watch.h"
#include "hosts/session/hash.h"
#include "hosts/session/play_watchers.h"
#include "hosts/session/recording.h"

namespace hosts::session {

class GameTrail : public SharedWatcher {
public:
    GameTrail() = default;  // watches play from now on

    // Of the game under way, or the last one: empty before any game.
    Hash fingerprint() const;
    const std::vector<int>& skippedLevels() const { return skipped_; }

    void gameStarted(const game::PlayState& s, std::uint32_t generator) override;
    void framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) override;

private:
    std::unique_ptr<Hasher> hash_;
    std::vector<int> skipped_;
};

}  // namespace hosts::session
