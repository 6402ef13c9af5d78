// The hi-score screen after every game: the result entered into the
// table, then the table over a starfield that follows the music.
#pragma once

#include <array>
#include <cstdint>

namespace hiscore {

struct Star {
    std::int16_t x, y, z;
};

struct HiScoreScreenState {
    std::array<Star, 200> stars{};
    std::int16_t offset = 10, previousOffset = 10;  // sideways drift
    int nextRow = 1, countdown = 15;  // the table's reveal
};

extern HiScoreScreenState hiScoreScreen;
void resetHiScoreScreen();

// Returns on a key, which stays waiting, with the music stopped and freed.
void runHiScoreScreen();

}  // namespace hiscore
