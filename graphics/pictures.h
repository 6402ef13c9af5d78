// The four pictures carried in the program, in the ColoRIX "RIX3" layout:
// "RIX3", width, height, palette type, storage type (10 bytes), the
// 768-byte palette at 10, the 64,000 pixels at 778, six zero bytes.
// After preparePictures the pixels lie at offsets 0..63,999.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/palette.h"
#include "graphics/surface.h"

namespace graphics {

inline constexpr std::size_t kPictureBlockBytes = 64784;
inline constexpr std::size_t kPicturePaletteAt = 10;
inline constexpr std::size_t kPicturePixelsAt = 778;

struct EmbeddedPicture {
    // The stored block, then zeros to a full 64 KiB, so that no 16-bit
    // offset can read past it.
    alignas(16) std::array<std::uint8_t, 65536> block;
    Surface pixels() { return block.data(); }
};

extern EmbeddedPicture TitlePicture;
extern EmbeddedPicture DayPicture;
extern EmbeddedPicture NightPicture;
extern EmbeddedPicture SpriteSheet;

// The level background chosen for play: DayPicture or NightPicture.
extern EmbeddedPicture* currentBackground;

// The blocks as the program carries them, before preparePictures.
extern const EmbeddedPicture kStoredTitlePicture, kStoredDayPicture, kStoredNightPicture, kStoredSpriteSheet;

// The stored palette of a picture (valid until preparePictures).
void copyStoredPalette(const EmbeddedPicture& picture, Palette& table);
// Moves every picture's pixels to offset 0 and the title's shades 224..238
// down to 161..175. Runs once.
void preparePictures();
// The pictures as stored and the day background, as at program start.
void resetPictures();

}  // namespace graphics
