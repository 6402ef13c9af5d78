// Sound effects: samples of the loaded module played once on card voices
// beside the music, 5..8 in turn for playEffect, 3 and 4 for playEffectAlt.
#pragma once

#include <cstdint>

namespace sound {

struct EffectState {
    std::uint8_t masterVolume = 0;  // 15 from start-up on
    std::int16_t effectVoice = 5;
    std::int16_t altEffectVoice = 3;
};

extern EffectState effectState;
void resetEffectState();  // master volume 0 until start-up sets it; no listener

// The card volume an effect is written with: (volume + 4 x master - 63) x 1024.
std::uint16_t effectVolumeValue(std::uint16_t volume);
void playEffect(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume);
void playEffectAlt(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume);

// Every effect started, for the tests: voice, sample, frequency value, volume value.
struct EffectCall {
    int voice;
    std::uint8_t sample;
    std::uint16_t frequencyValue, volumeValue;
};
using EffectListener = void (*)(const EffectCall&);
void setEffectListener(EffectListener listener);

}  // namespace sound
