/*
 * Keeps the working copies of the four pictures: a reset copies the stored blocks back, palettes
 * are taken while that layout still stands, and then the pixels are moved to the front, over the
 * palette.
 */
#include "graphics/pictures.h"

#include <algorithm>
#include <cstring>

namespace graphics {

EmbeddedPicture* currentBackground = &DayPicture;

void copyStoredPalette(const EmbeddedPicture& picture, Palette& table) {
    std::copy_n(picture.block.begin() + kPicturePaletteAt, table.size(), table.begin());
}

void resetPictures() {
    TitlePicture = kStoredTitlePicture;
    DayPicture = kStoredDayPicture;
    NightPicture = kStoredNightPicture;
    SpriteSheet = kStoredSpriteSheet;
    currentBackground = &DayPicture;
}

void preparePictures() {
    for (EmbeddedPicture* p : {&SpriteSheet, &DayPicture, &NightPicture, &TitlePicture}) {
        // Overlapping, lowest byte first: every byte is read before it is overwritten.
        std::memmove(p->block.data(), p->block.data() + kPicturePixelsAt, kPictureBytes);
    }
    // Zero pixels stay 0; the others drop by 63, so 224 becomes 161.
    for (std::size_t i = 0; i < kPictureBytes; ++i)
        if (std::uint8_t& b = TitlePicture.block[i]) b = static_cast<std::uint8_t>(b - 63);
}

}  // namespace graphics
