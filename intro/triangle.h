// The shaded (Gouraud) triangle filler of the intro's landscape: 16.16
// edges, 8.8 colours, clipped to the 320 x 200 screen.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace intro {

// a x 65536 / b truncated toward zero (16.16); 0 when b is 0.
std::int32_t fixedDiv16(std::int32_t a, std::int32_t b);
// a x 256 / b truncated toward zero; the caller keeps the low 16 bits (8.8).
std::int32_t fixedDiv8(std::int32_t a, std::int32_t b);

// Draws into `target`, a whole 64 KiB surface: offsets wrap within it.
void fillShadedTriangle(graphics::Surface target, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                        std::int16_t x2, std::int16_t y2, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2);

}  // namespace intro
