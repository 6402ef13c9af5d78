// Power-on of the whole emulated PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/dos.h"

namespace platform {

// Where the wavetable card answers: the port its driver is set up for.
inline constexpr std::uint16_t kSoundCardBase = 0x220;

struct MachineConfig {
    std::filesystem::path workingDirectory = ".";
    std::size_t heapBytes = dos::kDefaultHeapSize;
    std::uint32_t clockSeconds = 12 * 3600;  // time of day at power-on
    std::uint16_t soundCardBase = kSoundCardBase;  // 0: no card
};

// Resets every device to its power-on state; the host must be set first.
void powerOn(const MachineConfig& config);

}  // namespace platform
