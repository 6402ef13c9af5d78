// The music and sound-card operations the shell calls. The player itself
// (module loading, playback, the card) is not built yet: until it is, these
// leave the card silent and the timer as it is.
#pragma once

namespace sound {

void stopMusic();
void freeModule();
void silenceAllVoices();

}  // namespace sound
