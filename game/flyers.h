// The passing vehicle on the road and the sky flyer that costs 200 Kr.
#pragma once

#include "game/play_state.h"

namespace game {

void updateFlyers(PlayState& s, std::int16_t frameDelta);

}  // namespace game
