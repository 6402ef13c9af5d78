// A hook the game's tests hang on the sound effects: every effect started,
// with its voice, sample, frequency value and volume value. Not for the
// program itself, which never listens to its own effects.
#pragma once

#include <cstdint>

namespace sound {

struct EffectCall {
    int voice;
    std::uint8_t sample;
    std::uint16_t frequencyValue, volumeValue;
};
using EffectListener = void (*)(const EffectCall&);
void setEffectListener(EffectListener listener);

}  // namespace sound
