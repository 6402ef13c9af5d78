// The wavetable card's voice operations. The card is not built yet: these
// reach no hardware and the program runs silent.
#pragma once

#include <cstdint>

namespace sound {

enum class VoiceMode : std::uint8_t { Once = 0, Looping = 1 };

void startVoice(int voice, VoiceMode mode, std::uint32_t start, std::uint32_t loopStart, std::uint32_t end,
                std::uint16_t frequencyValue, std::uint16_t volumeValue);
void stopVoice(int voice);
void silenceAllVoices();

}  // namespace sound
