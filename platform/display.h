// What the display shows at one moment, as the hosts capture and present it:
// the mode, the DAC and the picture (mode 13h) or the text page (mode 3),
// and the picture turned into RGB pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

struct DisplayCapture {
    std::uint8_t mode = 0x03;
    std::array<std::uint8_t, 768> dac{};
    std::vector<std::uint8_t> picture;  // 64,000 pixels, or 4,000 character/attribute bytes
    int cursorColumn = 0, cursorRow = 0;
    bool blinkOn = true;  // characters with attribute bit 7 show their foreground
    bool cursorOn = true;  // the text cursor is drawn
    bool operator==(const DisplayCapture&) const = default;
};

// The display at retrace `retrace` (which sets the blink and cursor phases).
DisplayCapture captureDisplay(std::uint64_t retrace);

// The dump layout: mode byte, 768 DAC bytes, the picture bytes.
std::vector<std::uint8_t> dumpBytes(const DisplayCapture& capture);

struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3
};

// 320 x 200 for mode 13h; 720 x 400 (80 x 25 cells of 9 x 16) for text mode.
RgbImage renderDisplay(const DisplayCapture& capture);

// A DAC component (0..63) as an 8-bit level.
constexpr std::uint8_t dacLevel(std::uint8_t c) {
    return static_cast<std::uint8_t>(((c & 0x3F) << 2) | ((c & 0x3F) >> 4));
}

}  // namespace platform
