// Pixels, lines and filled rectangles.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace graphics {

// Writes column x - 1 of row y, only for 1 <= x <= 319 and 1 <= y <= 200.
void putPixel(std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface);
// The byte putPixel(x, y) would write, for any x, y.
std::uint8_t getPixel(std::int16_t x, std::int16_t y, Surface surface);
// From (x1, y1) towards (x2, y2), the end point left out; pixels beyond
// column 319 or row 200 (negative ones too) are skipped.
void drawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour, Surface surface);
// Columns x1..x2-1 of rows y1..y2-1, in 2-byte units (an odd last column is left).
void fillRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour, Surface surface);

}  // namespace graphics
