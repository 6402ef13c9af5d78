// Where the picture goes in a window (or on a page), and how it is enlarged,
// in the three ways a player may choose:
// - sharp (the default): the largest 4:3 picture that fits, each pixel
//   enlarged by a whole number and the last fraction fitted smoothly, so
//   that edges stay sharp and every row takes the same share of the height;
// - square: whole-number enlargements only, square pixels, black bars;
// - stretch: the whole window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hosts::screen {

enum class ScaleMode { Sharp, Square, Stretch };

std::string_view scaleName(ScaleMode mode);
std::optional<ScaleMode> scaleByName(std::string_view name);
// The next mode, for the key that cycles them.
ScaleMode nextScale(ScaleMode mode);

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// The picture's place for a source picture (320 x 200 or 720 x 400, both
// shown at 4:3 by a monitor) in an output of outW x outH pixels.
Rect pictureRect(ScaleMode mode, int sourceW, int sourceH, int outW, int outH);

// Where output pixel j of one axis takes its colour from: source pixels a
// and b, b's share in 256ths (0: a alone).
struct Tap {
    std::uint16_t a, b, weightB;
};

// One axis of `source` pixels shown on `output` pixels: nearest pixels for
// square and stretch, the sharp fit for sharp.
std::vector<Tap> axisTaps(ScaleMode mode, int source, int output);

// Two pixels of 8-bit channels in any order, b's share in 256ths.
inline std::uint32_t blendPixels(std::uint32_t a, std::uint32_t b, unsigned weightB) {
    if (weightB == 0) return a;
    const std::uint32_t wa = 256 - weightB;
    std::uint32_t rb = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * weightB) >> 8) & 0x00FF00FFu;
    std::uint32_t ga = ((((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * weightB)) & 0xFF00FF00u;
    return rb | ga;
}

}  // namespace hosts::screen
