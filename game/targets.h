// The animals on the grass: placed at each level start, walking, lying
// flat when they have taken as many landings as the level number.
#pragma once

#include "game/play_state.h"

namespace game {

void placeTargets(PlayState& s);
void landOnTargets(PlayState& s);
void moveAndDrawTargets(PlayState& s, std::int16_t frameDelta, std::int16_t drop);
bool allTargetsDone(const PlayState& s);

// The sheet tile of a level's target: moving left, moving right, done.
std::uint16_t targetTile(std::int16_t level, const Target& t);

}  // namespace game
