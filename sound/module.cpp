#include "sound/module.h"

namespace sound {

// Not built yet: every load fails, as a missing file would, and the music
// stays silent. The player still runs the timer at the song's rate.
int loadModule(std::string_view) { return 1; }
void freeModule() {}
std::uint8_t songLength() { return 0; }

}  // namespace sound
