#include "sound/music.h"

namespace sound {

// Not built yet: no module is ever loaded or played, so there is nothing to stop.
void stopMusic() {}
void freeModule() {}
void silenceAllVoices() {}

}  // namespace sound
