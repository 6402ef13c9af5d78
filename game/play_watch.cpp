#include "game/play_watch.h"

namespace game {

PlayWatcher* playWatcher = nullptr;

}  // namespace game
