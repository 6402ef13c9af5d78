#include "sound/gus_card.h"

namespace sound {

// No card yet: the voices stay silent.
void startVoice(int, VoiceMode, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t) {}
void stopVoice(int) {}
void silenceAllVoices() {}

}  // namespace sound
