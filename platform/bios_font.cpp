// Stand-in character sets until the project's own glyph designs are drawn:
// every printable code is a solid block, so text screens show where text is.
#include "platform/bios_font.h"

namespace platform {

namespace {

template <int Height>
constexpr std::array<std::uint8_t, 256 * Height> blockFont() {
    std::array<std::uint8_t, 256 * Height> font{};
    for (int c = 0x21; c < 0xFF; ++c)
        for (int y = Height / 8; y < Height - Height / 4; ++y) font[c * Height + y] = 0x7E;
    return font;
}

}  // namespace

const std::array<std::uint8_t, 256 * 16> biosFont8x16 = blockFont<16>();
const std::array<std::uint8_t, 256 * 8> biosFont8x8 = blockFont<8>();

}  // namespace platform
