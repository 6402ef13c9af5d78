// A short note the window draws over the picture (the game's own screen is
// left as it is): "Paused", the volume. Light letters of the BIOS's 8 x 16
// set on a dark box in the picture's middle, drawn with whatever fills
// rectangles on the window at hand.
#pragma once

#include <cstdint>
#include <string_view>

#include "hosts/screen/scaling.h"
#include "platform/bios_font.h"

namespace hosts::window {

using namespace hosts::screen;

// Text in the BIOS's 8 x 16 letters, each pixel `scale` square, its top left at (x, y).
template <typename Fill>
void drawText(std::string_view text, int x, int y, int scale, std::uint32_t rgb, Fill fill) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = &platform::kBiosFont8x16[static_cast<std::uint8_t>(text[i]) * 16u];
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph[row] & (0x80 >> col))
                    fill(x + (static_cast<int>(i) * 8 + col) * scale, y + row * scale, scale, scale, rgb);
    }
}

// fill(x, y, w, h, 0xRRGGBB) for each rectangle of the note.
template <typename Fill>
void drawNote(std::string_view text, const Rect& picture, Fill fill) {
    const int scale = picture.h >= 400 ? 2 * (picture.h / 400) : 1;
    const int w = (static_cast<int>(text.size()) * 8 + 16) * scale, h = 28 * scale;
    const int x = picture.x + (picture.w - w) / 2, y = picture.y + (picture.h - h) / 2;
    fill(x, y, w, h, 0x9AA0B0u);                                      // the edge
    fill(x + scale, y + scale, w - 2 * scale, h - 2 * scale, 0x101018u);  // the box
    drawText(text, x + 8 * scale, y + 6 * scale, scale, 0xF0F0F0u, fill);
}

}  // namespace hosts::window
