// The effect commands of the pattern cells: once per row (rowEffects) and
// on every tick of it (tickEffects).
#pragma once

#include <cstdint>

namespace sound {

// An entry of VibratoTable: sine, ramp and square rows of 64 (waveform bits 3 count as the sine).
std::int8_t vibratoValue(int waveform, int position);

void rowEffects();
void tickEffects();

// The timer divisor for a tempo: 1,193,182 div ((tempo x 4) div 10).
constexpr std::uint16_t tempoDivisor(std::uint8_t tempo) {
    return static_cast<std::uint16_t>(1193182u / ((tempo * 4u) / 10u));
}

}  // namespace sound
