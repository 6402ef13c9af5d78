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
// The samples of "Game.mod" the game plays as effects, by what they sound.
namespace effect {
inline constexpr std::uint8_t LevelOver = 1, Jump = 2, TruckHorn = 3,
                              Thump = 4,  // 4..6: three landings, one picked at random
    Sheep = 8, LevelStart = 9, CarHorn = 10, FlyingHead = 11, Bonk = 12, Splat = 14, Ouch = 16, SaltIGrauten = 17,
                              Bomlo = 18, Blomkalsuppe = 19;
inline constexpr int kThumps = 3;
}  // namespace effect

void playEffect(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume);
void playEffectAlt(std::uint8_t sample, std::uint16_t frequencyValue, std::uint16_t volume);

}  // namespace sound
