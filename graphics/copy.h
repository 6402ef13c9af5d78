// Copying pictures, rectangles, tiles and the level background.
#pragma once

#include <cstdint>

#include "graphics/pictures.h"
#include "graphics/surface.h"

namespace graphics {

// The 64,000 picture bytes; the margin is not copied.
void copySurface(Surface source, Surface destination);
// Columns sx1..sx2-1 of rows sy1..sy2-1 to (dx, dy), in 2-byte units.
void copyRect(Surface source, Surface destination, std::int16_t sx1, std::int16_t sy1, std::int16_t sx2,
              std::int16_t sy2, std::int16_t dx, std::int16_t dy, std::int16_t stride);
// The same byte by byte, leaving the destination where the source is 0.
void copyRectTransparent(Surface source, Surface destination, std::int16_t sx1, std::int16_t sy1, std::int16_t sx2,
                         std::int16_t sy2, std::int16_t dx, std::int16_t dy, std::int16_t stride);
// The 20 x 20 SpriteSheet tile at tileOffset into the WorkBuffer at (x, y), 0 transparent.
void drawTile(std::uint16_t tileOffset, std::int16_t x, std::int16_t y);
// 190 rows of a level's background into the WorkBuffer, moved up by lift / 16 rows.
void copyBackground(const EmbeddedPicture& background, std::uint16_t sourceOffset, std::int16_t lift);

}  // namespace graphics
