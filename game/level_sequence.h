#pragma once

namespace game {

// One whole game. Not built yet: returns at once.
void runGame();

}  // namespace game
