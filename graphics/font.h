// The two bitmap fonts: 8 x 16 (from the display BIOS or "22.fnt") and
// 8 x 8 (from "1.fnt"). Bit 7 of a row byte is the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace graphics {

inline constexpr std::size_t kFont8x16Bytes = 4080;  // slots 0..254; 255 stays empty
inline constexpr std::size_t kFont8x8Bytes = 2040;

extern std::array<std::uint8_t, 256 * 16> Font8x16;
extern std::array<std::uint8_t, 256 * 8> Font8x8;
void resetFonts();  // empty, until copyBiosFont or a load

void copyBiosFont();
// Read exactly the table's bytes from the file; a missing file stops the
// program with run-time error 2, a short one with 100.
void loadFont8x16(std::string_view fileName);
void loadFont8x8(std::string_view fileName);

}  // namespace graphics
