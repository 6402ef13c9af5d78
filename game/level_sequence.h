// One whole game: the transition screen, four levels with the pauses and
// joke screens between them.
#pragma once

#include <cstdint>

namespace game {

// Entered with the title menu's frame clock and music; returns with the
// game's (the main loop removes and stops them).
void runGame();
// The joke screen before level `level` (2, 3 or 4).
void showJokeScreen(std::int16_t level);

}  // namespace game
