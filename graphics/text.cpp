/*
 * Turns character codes into pixels. A code times the glyph height gives its place in the font
 * table; one bit loop serves both plain fonts, while the scaled routine fills a block for a set
 * bit. The string routines go through the text and move x on, with no line breaks or end-of-row
 * check.
 */
#include "graphics/text.h"

#include "graphics/font.h"

namespace graphics {

namespace {

void drawGlyph(const std::uint8_t* glyph, int rows, std::int16_t x, std::int16_t y, std::uint8_t colour,
               Surface surface, std::int16_t stride) {
    std::uint16_t at = offset16(stride * y + x);
    // The eight pixel steps have already moved the offset by 8, so stride - 8 leads to the next
    // row's first pixel: 312 more at a stride of 320.
    for (int r = 0; r < rows; ++r, at = offset16(at + stride - 8)) {
        std::uint8_t bits = glyph[r];
        for (int b = 0; b < 8; ++b, at = offset16(at + 1))
            if (bits & (0x80 >> b)) surface[at] = colour;
    }
}

// A text's glyphs from one font table, 8 pixels apart.
void drawText(const std::uint8_t* font, int rows, std::int16_t x, std::int16_t y, std::uint8_t colour,
              std::string_view text, Surface surface, std::int16_t stride) {
    for (char c : text) {
        // The unsigned cast keeps codes above 127 from indexing before the table; code 65 in the
        // 16-row font starts at byte 1040.
        drawGlyph(&font[static_cast<std::uint8_t>(c) * rows], rows, x, y, colour, surface, stride);
        x = static_cast<std::int16_t>(x + 8);
    }
}

}  // namespace

void drawGlyph8x16(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface,
                   std::int16_t stride) {
    drawGlyph(&Font8x16[code * 16], 16, x, y, colour, surface, stride);
}

void drawText8x16(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text, Surface surface,
                  std::int16_t stride) {
    drawText(Font8x16.data(), 16, x, y, colour, text, surface, stride);
}

void drawGlyph8x8(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour, Surface surface,
                  std::int16_t stride) {
    drawGlyph(&Font8x8[code * 8], 8, x, y, colour, surface, stride);
}

void drawText8x8(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text, Surface surface,
                 std::int16_t stride) {
    drawText(Font8x8.data(), 8, x, y, colour, text, surface, stride);
}

void drawGlyphScaled(std::int16_t x, std::int16_t y, std::int16_t scaleX, std::int16_t scaleY, std::uint8_t colour,
                     std::uint8_t code, Surface surface, std::int16_t stride, std::uint8_t shade) {
    const std::uint8_t* glyph = &Font8x8[code * 8];
    for (int r = 0; r < 8; ++r) {
        for (int b = 0; b < 8; ++b) {
            if (!(glyph[r] & (0x80 >> b))) continue;
            // Blocks meet without gaps: at x = 10 and scaleX = 2, b = 0 covers columns 11 and 12,
            // b = 1 columns 13 and 14. A scale of 0 or less draws nothing.
            for (int row = y + r * scaleY + 1; row <= y + r * scaleY + scaleY; ++row)
                for (int column = x + b * scaleX + 1; column <= x + b * scaleX + scaleX; ++column)
                    surface[offset16(static_cast<long>(stride) * row + column)] = colour;
        }
        // The parameter is a copy, so the next glyph starts at the full colour again; 20 runs down
        // to 13 over the eight rows.
        if (shade) colour = static_cast<std::uint8_t>(colour - 1);
    }
}

void drawTextScaled(std::string_view text, std::int16_t x, std::int16_t y, std::int16_t scaleX, std::int16_t scaleY,
                    std::uint8_t upperColour, std::uint8_t otherColour, Surface surface, std::int16_t stride,
                    std::uint8_t shade) {
    for (char c : text) {
        auto code = static_cast<std::uint8_t>(c);
        bool capital = code >= 'A' && code <= 'Z';
        drawGlyphScaled(x, y, scaleX, scaleY, capital ? upperColour : otherColour, code, surface, stride, shade);
        x = static_cast<std::int16_t>(x + 8 * scaleX);
    }
}

}  // namespace graphics
