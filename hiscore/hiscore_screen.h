#pragma once

namespace hiscore {

// The hi-score screen after a game. Not built yet: returns at once.
void runHiScoreScreen();

}  // namespace hiscore
