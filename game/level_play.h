// One level: frames until the animals are done (and 42 frames more), Esc,
// or the 29h key combination.
#pragma once

#include "game/play_state.h"

namespace game {

void playLevel(PlayState& s);
// One frame of it; true when the level ends with this frame.
bool playFrame(PlayState& s);

// The progress bar's height in percent: 1..100, 1 before the first hit.
int progressPercent(const PlayState& s);

}  // namespace game
