// The ghost's face and its note drawn into a host's own copy of what the
// display shows, never into the program's memory: a translucent face is
// each of the tile's pixels blended half and half with the picture under
// it, as the palette colour nearest to the blend, so that every host shows
// it by drawing the copy as it draws any picture.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace hosts::ghost {

// The face's 20 x 20 palette indices, 0 where the tile is clear.
using FaceTile = std::array<std::uint8_t, 20 * 20>;

class GhostPainter {
public:
    // Over `shown` (mode 13h): the face with its top left at (x, y), cut to
    // rows 20..199 (the status band is the note's), and the note's text
    // (code page 865) in the band's lower half.
    void face(platform::DisplayCapture& shown, const FaceTile& tile, int x, int y);
    void note(platform::DisplayCapture& shown, std::string_view text);

private:
    // The palette entry nearest to the blend of two, kept for the DAC in use.
    std::uint8_t blend(std::uint8_t picture, std::uint8_t face);
    std::uint8_t nearest(int r, int g, int b) const;
    void useDac(const std::array<std::uint8_t, 768>& dac);
    std::array<std::uint8_t, 768> dac_{};
    bool dacValid_ = false;
    std::vector<std::int16_t> blends_ = std::vector<std::int16_t>(256 * 256, -1);
};

}  // namespace hosts::ghost
