// Text from the two bitmap fonts, drawn transparently (only set pixels are
// written), without clipping: positions wrap within the surface.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/surface.h"

namespace graphics {

void drawGlyph8x16(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface,
                   std::int16_t stride);
void drawText8x16(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text, Surface surface,
                  std::int16_t stride);
void drawGlyph8x8(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface,
                  std::int16_t stride);
void drawText8x8(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text, Surface surface,
                 std::int16_t stride);
// An 8 x 8 glyph with each pixel a scaleX x scaleY block, one pixel right of
// and below (x, y); with shade the colour drops by one per glyph row.
void drawGlyphScaled(std::int16_t x, std::int16_t y, std::int16_t scaleX, std::int16_t scaleY, std::uint8_t colour,
                     std::uint8_t code, Surface surface, std::int16_t stride, std::uint8_t shade);
// Capitals A..Z in upperColour, every other code in otherColour.
void drawTextScaled(std::string_view text, std::int16_t x, std::int16_t y, std::int16_t scaleX, std::int16_t scaleY,
                    std::uint8_t upperColour, std::uint8_t otherColour, Surface surface, std::int16_t stride,
                    std::uint8_t shade);

}  // namespace graphics
