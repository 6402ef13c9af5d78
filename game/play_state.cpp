/*
 * Holds the one game state and resets it to its defaults.
 */
#include "game/play_state.h"

namespace game {

PlayState playState;

void resetPlayState() { playState = PlayState{}; }

}  // namespace game
