/*
 * Draws points, lines and filled rectangles at one byte per pixel. getPixel and fillRect test no
 * bounds; offset16 makes their offsets wrap within the block.
 */
#include "graphics/draw.h"

#include <cstdlib>

namespace graphics {

// The original masked interrupts around these writes; no time passes while
// the emulated CPU draws, so nothing here needs to.

void putPixel(std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface) {
    if (x < 1 || x > 319 || y < 1 || y > 200) return;
    surface[offset16(kRowBytes * y + x - 1)] = colour;
}

std::uint8_t getPixel(std::int16_t x, std::int16_t y, Surface surface) {
    return surface[offset16(kRowBytes * y + x - 1)];
}

void drawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour,
              Surface surface) {
    auto plot = [&](std::int16_t x, std::int16_t y) {
        // The unsigned cast lets one comparison reject negatives too, as -1 becomes 65535.
        if (static_cast<std::uint16_t>(x) <= 319 && static_cast<std::uint16_t>(y) <= 200)
            surface[offset16(x + kRowBytes * y)] = colour;
    };
    // The loop below runs longSide times, which would be 0 for a single point.
    if (x1 == x2 && y1 == y2) {
        plot(x1, y1);
        return;
    }
    int dx = x2 - x1, dy = y2 - y1;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int adx = std::abs(dx), ady = std::abs(dy);
    bool xMajor = adx > ady;
    int longSide = xMajor ? adx : ady, shortSide = xMajor ? ady : adx;
    int straightX = xMajor ? sx : 0, straightY = xMajor ? 0 : sy;
    // Starting at half the long side centres the sideways steps. From (0,0) to (4,2) the error
    // starts at 2, and the plotted points are (0,0), (1,0), (2,1) and (3,1).
    int error = longSide / 2;
    std::int16_t x = x1, y = y1;
    for (int i = 0; i < longSide; ++i) {
        plot(x, y);
        error += shortSide;
        if (error > longSide) {
            error -= longSide;
            x = static_cast<std::int16_t>(x + sx);
            y = static_cast<std::int16_t>(y + sy);
        } else {
            x = static_cast<std::int16_t>(x + straightX);
            y = static_cast<std::int16_t>(y + straightY);
        }
    }
}

void fillRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour,
              Surface surface) {
    // Reversed corners give a count of zero or less, and nothing is drawn.
    int units = static_cast<std::int16_t>(x2 - x1) / 2;
    int height = static_cast<std::int16_t>(y2 - y1);
    std::uint16_t row = offset16(kRowBytes * y1 + x1);
    for (int r = 0; r < height; ++r, row = offset16(row + kRowBytes))
        for (int i = 0; i < 2 * units; ++i) surface[offset16(row + i)] = colour;
}

}  // namespace graphics
