/*
 * Fills the two glyph tables, either from the built-in BIOS font or from files read through DOS
 * calls that stop the program on failure. Both tables have 256 slots but 255 are loaded, so the
 * last glyph stays blank.
 */
#include "graphics/font.h"

#include <algorithm>

#include "platform/bios_font.h"
#include "platform/dos.h"

namespace graphics {

namespace dos = platform::dos;

std::array<std::uint8_t, 256 * 16> Font8x16{};
std::array<std::uint8_t, 256 * 8> Font8x8{};

void resetFonts() {
    Font8x16 = {};
    Font8x8 = {};
}

void copyBiosFont() {
    // int 10h AX = 1130h, BH = 06h hands out the BIOS's 8 x 16 table.
    std::copy_n(platform::kBiosFont8x16.begin(), kFont8x16Bytes, Font8x16.begin());
}

namespace {

// The table must have room for the given number of bytes.
void loadFontFile(std::string_view fileName, std::uint8_t* table, std::size_t bytes) {
    dos::FileHandle file = dos::openFileOrStop(fileName, dos::Access::Read);
    dos::readOrStop(file, table, bytes);
    dos::closeOrStop(file);
}

}  // namespace

void loadFont8x16(std::string_view fileName) { loadFontFile(fileName, Font8x16.data(), kFont8x16Bytes); }

void loadFont8x8(std::string_view fileName) { loadFontFile(fileName, Font8x8.data(), kFont8x8Bytes); }

}  // namespace graphics
