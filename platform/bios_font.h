// The character sets of the emulated display BIOS: 8 x 16 (text mode, and
// what int 10h AX = 1130h hands out) and 8 x 8 (the graphics-mode console).
// Bit 7 of a row byte is the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

extern const std::array<std::uint8_t, 256 * 16> kBiosFont8x16;
extern const std::array<std::uint8_t, 256 * 8> kBiosFont8x8;

}  // namespace platform
