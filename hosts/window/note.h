// A note the window draws over the picture (the game's own screen is left
// as it is): "Paused", the volume, the picture's mode, the help. Light
// letters of the BIOS's 8 x 16 set on a dark box in the picture's middle,
// a line for each '\n', drawn with whatever fills rectangles on the window
// at hand. Whatever does not fit in the window is cut at its edges: a
// fill is never handed a rectangle outside the area it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "hosts/screen/scaling.h"
#include "platform/bios_font.h"

namespace hosts::window {

using namespace hosts::screen;

// The part of r inside `area`; w and h are 0 when there is none.
inline Rect clipRect(const Rect& r, const Rect& area) {
    const long long x0 = std::max<long long>(r.x, area.x), y0 = std::max<long long>(r.y, area.y);
    const long long x1 = std::min<long long>(0LL + r.x + std::max(r.w, 0), 0LL + area.x + std::max(area.w, 0));
    const long long y1 = std::min<long long>(0LL + r.y + std::max(r.h, 0), 0LL + area.y + std::max(area.h, 0));
    if (x1 <= x0 || y1 <= y0) return {area.x, area.y, 0, 0};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// `fill` kept to `area`: it sees only the part of each rectangle inside it,
// and nothing of one outside it.
template <typename Fill>
auto clippedTo(const Rect& area, Fill& fill) {
    return [area, &fill](int x, int y, int w, int h, std::uint32_t rgb) {
        const Rect in = clipRect({x, y, w, h}, area);
        if (in.w > 0 && in.h > 0) fill(in.x, in.y, in.w, in.h, rgb);
    };
}

// Text in the BIOS's 8 x 16 letters, each pixel `scale` square, its top left at (x, y).
template <typename Fill>
void drawText(std::string_view text, int x, int y, int scale, std::uint32_t rgb, Fill fill) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = &platform::kBiosFont8x16[static_cast<std::uint8_t>(text[i]) * 16u];
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph[row] & (0x80 >> col))
                    fill(x + (static_cast<int>(i) * 8 + col) * scale, y + row * scale, scale, scale, rgb);
    }
}

// fill(x, y, w, h, 0xRRGGBB) for each rectangle of the note inside
// `window` (the output's whole area).
template <typename Fill>
void drawNote(std::string_view text, const Rect& picture, const Rect& window, Fill outerFill) {
    auto fill = clippedTo(window, outerFill);
    int columns = 0, lines = 1;
    for (std::size_t at = 0, from = 0; at <= text.size(); ++at)
        if (at == text.size() || text[at] == '\n') {
            columns = std::max(columns, static_cast<int>(at - from));
            from = at + 1;
            if (at < text.size()) ++lines;
        }
    // As large as fits: twice per 400 rows of picture, smaller for a long note.
    int scale = picture.h >= 400 ? 2 * (picture.h / 400) : 1;
    while (scale > 1 && ((columns * 8 + 16) * scale > picture.w || (12 + 16 * lines) * scale > picture.h)) --scale;
    const int w = (columns * 8 + 16) * scale, h = (12 + 16 * lines) * scale;
    const int x = picture.x + (picture.w - w) / 2, y = picture.y + (picture.h - h) / 2;
    fill(x, y, w, h, 0x9AA0B0u);  // the edge
    fill(x + scale, y + scale, w - 2 * scale, h - 2 * scale, 0x101018u);  // the box
    std::size_t from = 0;
    for (int line = 0; from <= text.size(); ++line) {
        std::size_t end = std::min(text.find('\n', from), text.size());
        drawText(text.substr(from, end - from), x + 8 * scale, y + (6 + 16 * line) * scale, scale, 0xF0F0F0u, fill);
        from = end + 1;
    }
}

// How the game is played, shown by F2.
inline constexpr std::string_view kHelpText =
    "How to play\n"
    "\n"
    "Left, Right   run that way; the face hops by itself\n"
    "Ctrl (held)   the next hop is a high jump\n"
    "Esc           end the game        Up, Down, Enter: menus\n"
    "\n"
    "Land a high jump on an animal: once it has taken as\n"
    "many hits as the level's number it lies flat, +150 Kr.\n"
    "A hop costs 10 Kr, a jump 20 Kr, times the difficulty;\n"
    "the flying head takes 200 Kr when it touches you.\n"
    "Easy, hard and impossible multiply the final score\n"
    "by 1, 2 and 3 for the hi-score table.\n"
    "\n"
    "F1 pause  F8 mute  F9/F10 volume  F11 picture\n"
    "F12 screenshot  Alt+Enter full screen\n"
    "\n"
    "F2 closes this help; the game waits meanwhile";

}  // namespace hosts::window
