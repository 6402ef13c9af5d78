/*
 * Copies pictures, rectangles, tiles and backgrounds between surfaces held as flat byte blocks.
 * Apart from the whole-picture copy, offsets pass through offset16, so a run beyond the end of a
 * block continues at its start. Nothing is clipped to the picture's edges.
 */
#include "graphics/copy.h"

#include <algorithm>
#include <cstring>

#include "graphics/pictures.h"

namespace graphics {

namespace {

// count bytes from a wrapping source offset to a wrapping destination
// offset, as one memcpy when neither run crosses the end of its block.
void copyWrapping(const std::uint8_t* source, std::uint16_t from, std::uint8_t* destination, std::uint16_t to,
                  std::uint32_t count) {
    // The runs may overlap here, which memcpy does not allow. Rising order also lets a copy from
    // offset 0 to 1 repeat the first byte all along.
    if (source == destination) {  // within one block: byte by byte, as the machine moved them
        for (std::uint32_t i = 0; i < count; ++i) destination[offset16(to + i)] = source[offset16(from + i)];
        return;
    }
    // Otherwise in pieces that end where either offset wraps round.
    while (count > 0) {
        // The shortest of what is left and the two distances to a block's end; an offset that
        // reaches the end goes on from 0.
        std::uint32_t n = std::min({count, kSurfaceBytes - from, kSurfaceBytes - to});
        std::memcpy(destination + to, source + from, n);
        from = offset16(from + n);
        to = offset16(to + n);
        count -= n;
    }
}

}  // namespace

// The two surfaces must not overlap.
void copySurface(Surface source, Surface destination) { std::memcpy(destination, source, kPictureBytes); }

void copyRect(Surface source, Surface destination, std::int16_t sx1, std::int16_t sy1, std::int16_t sx2,
              std::int16_t sy2, std::int16_t dx, std::int16_t dy, std::int16_t stride) {
    // An odd last column is dropped: a width of 7 gives 3 units, so 6 bytes.
    int units = static_cast<std::int16_t>(sx2 - sx1) / 2;
    int height = static_cast<std::int16_t>(sy2 - sy1);
    if (units <= 0) return;
    for (int r = 0; r < height; ++r)
        copyWrapping(source, offset16(stride * (sy1 + r) + sx1), destination, offset16(stride * (dy + r) + dx),
                     2 * units);
}

void copyRectTransparent(Surface source, Surface destination, std::int16_t sx1, std::int16_t sy1, std::int16_t sx2,
                         std::int16_t sy2, std::int16_t dx, std::int16_t dy, std::int16_t stride) {
    int width = static_cast<std::int16_t>(sx2 - sx1);
    int height = static_cast<std::int16_t>(sy2 - sy1);
    for (int r = 0; r < height; ++r) {
        std::uint16_t from = offset16(stride * (sy1 + r) + sx1), to = offset16(stride * (dy + r) + dx);
        for (int i = 0; i < width; ++i)
            if (std::uint8_t b = source[offset16(from + i)]) destination[offset16(to + i)] = b;
    }
}

// A tile over the right edge continues on the next row: at x = 310 its last 10 columns land at the
// left, one row down.
void drawTile(std::uint16_t tileOffset, std::int16_t x, std::int16_t y) {
    std::uint16_t from = tileOffset, to = offset16(kRowBytes * y + x);
    for (int r = 0; r < 20; ++r, from = offset16(from + kRowBytes), to = offset16(to + kRowBytes))
        for (int c = 0; c < 20; ++c)
            if (std::uint8_t b = SpriteSheet.block[offset16(from + c)]) WorkBuffer[offset16(to + c)] = b;
}

void copyBackground(const EmbeddedPicture& background, std::uint16_t sourceOffset, std::int16_t lift) {
    // A lift of 40 gives k = 2, so the first two rows wrap to the block's end and the third lands
    // on row 0. A lift of -1 gives k = -1, one row down.
    int k = lift >> 4;  // arithmetic: floor(lift / 16)
    copyWrapping(background.block.data(), sourceOffset, WorkBuffer, offset16(-kRowBytes * k), 190 * kRowBytes);
}

}  // namespace graphics
