/*
 * Draws into a captured mode 13h picture: face blends a 20 x 20 tile into it pixel by pixel, note
 * stamps 8 x 8 glyphs in one colour. Both hand the capture's palette to useDac before any colour
 * lookup, because blend and nearest read the kept copy and would otherwise match against an old
 * palette. Blends are worked out on first use and remembered until the palette changes.
 */
#include "hosts/ghost/ghost_drawing.h"

#include <algorithm>

#include "platform/bios_font.h"

namespace hosts::ghost {

// The cached blends are indices into one palette, so a changed DAC empties the whole table.
void GhostPainter::useDac(const std::array<std::uint8_t, 768>& dac) {
    if (dacValid_ && dac == dac_) return;
    dac_ = dac;
    dacValid_ = true;
    std::fill(blends_.begin(), blends_.end(), std::int16_t{-1});
}

// The strict comparison gives a tie to the lowest index.
std::uint8_t GhostPainter::nearest(int r, int g, int b) const {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        long dr = dac_[3 * i] - r, dg = dac_[3 * i + 1] - g, db = dac_[3 * i + 2] - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return static_cast<std::uint8_t>(best);
}

std::uint8_t GhostPainter::blend(std::uint8_t picture, std::uint8_t face) {
    std::int16_t& known = blends_[picture * 256u + face];
    if (known < 0) {
        // Six-bit components are averaged with halves rounded up: 10 and 13 give (10 + 13 + 1) / 2
        // = 12.
        auto mix = [&](int c) { return ((dac_[3 * picture + c] & 0x3F) + (dac_[3 * face + c] & 0x3F) + 1) / 2; };
        known = nearest(mix(0), mix(1), mix(2));
    }
    return static_cast<std::uint8_t>(known);
}

void GhostPainter::face(platform::DisplayCapture& shown, const FaceTile& tile, int x, int y) {
    if (shown.mode != 0x13 || shown.picture.size() < 64000) return;
    useDac(shown.dac);
    for (int r = 0; r < 20; ++r) {
        const int row = y + r;
        if (row < 20 || row >= 200) continue;
        for (int c = 0; c < 20; ++c) {
            const int column = x + c;
            const std::uint8_t f = tile[r * 20 + c];
            if (!f || column < 0 || column >= 320) continue;
            std::uint8_t& p = shown.picture[static_cast<std::size_t>(row) * 320 + column];
            p = blend(p, f);
        }
    }
}

void GhostPainter::note(platform::DisplayCapture& shown, std::string_view text) {
    if (shown.mode != 0x13 || shown.picture.size() < 64000) return;
    useDac(shown.dac);
    // A quiet grey beside the game's own green texts.
    const std::uint8_t colour = nearest(40, 40, 46);
    constexpr int kTop = 11, kLeft = 5;
    // Stops before a glyph would cross the right edge: 39 characters fit, the last ending at 5 + 8
    // * 38 + 8 = 317.
    for (std::size_t i = 0; i < text.size() && kLeft + 8 * static_cast<int>(i) + 8 <= 320; ++i) {
        const std::uint8_t* glyph = &platform::kBiosFont8x8[static_cast<std::uint8_t>(text[i]) * 8u];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (glyph[r] & (0x80 >> c))
                    shown.picture[static_cast<std::size_t>(kTop + r) * 320 + kLeft + 8 * i + c] = colour;
    }
}

}  // namespace hosts::ghost
