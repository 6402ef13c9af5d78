// The song and its samples as a 4-channel, 31-sample "M.K." module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/generators/modgen/song.h"
#include "tools/generators/modgen/synth.h"

namespace modgen {

// samples[s - 1] is slot s; an empty slot has no bytes.
std::vector<std::uint8_t> writeMod(const Song& song, const std::array<SampleData, kSlots>& samples);

}  // namespace modgen
