// The player's tables: Amiga periods by finetune and note, the card
// frequency value of every period, the card volume of every channel volume.
#pragma once

#include <array>
#include <cstdint>

namespace sound {

extern const std::uint16_t PeriodTable[16][48];
extern const std::uint16_t VolumeTable[65];
// Card frequency value of every period 10..1050 (computed by initPlayer).
extern std::array<std::uint16_t, 1051> FrequencyTable;
void resetFrequencyTable();  // zeros, until the first load computes it

void computeFrequencyTable();
// The note 1..48 whose finetune-0 period is exactly `period`, or 0.
std::uint8_t noteIndexOf(std::uint16_t period);

}  // namespace sound
