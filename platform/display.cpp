/*
 * Copies the video state into a DisplayCapture and turns such a capture into a flat byte dump or
 * an RGB picture. Only captureDisplay reads vgaState; dumping and rendering work from the capture
 * alone, so later changes on the display do not reach them. renderDisplay sizes the image before a
 * pixel is drawn, because putRgb checks no bounds. In mode 13h the picture bytes index the DAC
 * directly, and in text mode colours pass through kTextColourToDac first.
 */
#include "platform/display.h"

#include "platform/bios_font.h"
#include "platform/vga.h"

namespace platform {

namespace {

// The attribute controller's palette registers as the BIOS sets them for
// text mode: text colour index -> DAC entry.
constexpr std::uint8_t kTextColourToDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr int kCellWidth = 9, kCellHeight = 16;
// The cursor's scan lines in a 16-line cell (the BIOS's underline cursor).
constexpr int kCursorTop = 13, kCursorBottom = 14;

// The DAC's 256 entries as 8-bit RGB, worked out once a picture.
using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// dacLevel fills the low bits from the high ones, so 63 becomes 252 | 3 = 255 and full white stays
// full white.
Palette paletteOf(const std::array<std::uint8_t, 768>& dac) {
    Palette p;
    for (int i = 0; i < 256; ++i) p[i] = {dacLevel(dac[3 * i]), dacLevel(dac[3 * i + 1]), dacLevel(dac[3 * i + 2])};
    return p;
}

void putRgb(RgbImage& image, int x, int y, const std::array<std::uint8_t, 3>& rgb) {
    std::uint8_t* px = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
    px[0] = rgb[0];
    px[1] = rgb[1];
    px[2] = rgb[2];
}

void renderText(const DisplayCapture& c, RgbImage& image) {
    const Palette palette = paletteOf(c.dac);
    for (int row = 0; row < vga::kTextRows; ++row) {
        for (int col = 0; col < vga::kTextColumns; ++col) {
            // Two bytes a cell, row by row: row 1, column 2 starts at (80 + 2) * 2 = 164.
            std::size_t at = (static_cast<std::size_t>(row) * vga::kTextColumns + col) * 2;
            std::uint8_t ch = c.picture[at], attr = c.picture[at + 1];
            // Attribute 9Eh gives foreground 14, background 1 and the blink bit. Bit 7 is masked
            // out of the background, so only eight background colours exist.
            std::uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            if ((attr & 0x80) && !c.blinkOn) fg = bg;
            bool cursorHere = c.cursorOn && row == c.cursorRow && col == c.cursorColumn;
            // Line-drawing characters C0h..DFh carry their 8th column into the 9th.
            bool extendNinth = ch >= 0xC0 && ch <= 0xDF;
            for (int y = 0; y < kCellHeight; ++y) {
                std::uint8_t bits = kBiosFont8x16[ch * kCellHeight + y];
                bool cursorLine = cursorHere && y >= kCursorTop && y <= kCursorBottom;
                for (int x = 0; x < kCellWidth; ++x) {
                    bool on = x < 8 ? (bits & (0x80 >> x)) != 0 : (extendNinth && (bits & 1));
                    std::uint8_t colour = (on || cursorLine) ? fg : bg;
                    putRgb(image, col * kCellWidth + x, row * kCellHeight + y, palette[kTextColourToDac[colour]]);
                }
            }
        }
    }
}

}  // namespace

DisplayCapture captureDisplay(std::uint64_t retrace) {
    const auto& v = vga::vgaState;
    DisplayCapture c;
    c.mode = v.mode;
    c.dac = v.dac;
    if (v.mode == vga::kGraphicsMode) {
        // Only the visible picture is copied, not whatever graphics memory follows it.
        c.picture.assign(v.graphics.begin(), v.graphics.begin() + vga::kPictureBytes);
    } else {
        c.picture.assign(v.text.begin(), v.text.end());
    }
    c.cursorColumn = v.cursorColumn;
    c.cursorRow = v.cursorRow;
    // Each phase lasts 16 retraces: 0 to 15 on, 16 to 31 off, 32 on again.
    c.blinkOn = (retrace / 16) % 2 == 0;
    c.cursorOn = (retrace / 16) % 2 == 0;
    return c;
}

// The cursor and the blink phase are left out, so captures that differ only there dump alike.
std::vector<std::uint8_t> dumpBytes(const DisplayCapture& capture) {
    std::vector<std::uint8_t> out;
    out.reserve(1 + capture.dac.size() + capture.picture.size());
    out.push_back(capture.mode);
    out.insert(out.end(), capture.dac.begin(), capture.dac.end());
    out.insert(out.end(), capture.picture.begin(), capture.picture.end());
    return out;
}

RgbImage renderDisplay(const DisplayCapture& c) {
    RgbImage image;
    if (c.mode == vga::kGraphicsMode) {
        image.width = vga::kWidth;
        image.height = vga::kHeight;
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        const Palette palette = paletteOf(c.dac);
        for (int i = 0; i < vga::kPictureBytes; ++i)
            putRgb(image, i % vga::kWidth, i / vga::kWidth, palette[c.picture[i]]);
        return image;
    }
    image.width = vga::kTextColumns * kCellWidth;
    image.height = vga::kTextRows * kCellHeight;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    renderText(c, image);
    return image;
}

}  // namespace platform
