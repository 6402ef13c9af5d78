// The note and the viewer's bar on the window's own pixels (its surface,
// when there is no graphics card to draw with): every rectangle of them
// cut to the surface, however small the window is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/screen/enlarge.h"

namespace hosts::window {

// A rectangle of one colour (0xRRGGBB), the part of it inside `out`.
void fillPixels(const hosts::screen::Pixels& out, const hosts::screen::PixelFormat& format,
                const hosts::screen::Rect& r, std::uint32_t rgb);

// What goes over the picture: a note (none when empty), the viewer's bar
// (none when `barLines` is null) with its time bar `progress` of the way.
struct Overlay {
    std::string_view note;
    const std::vector<std::string>* barLines = nullptr;
    double progress = 0;
};

// Drawn over `picture` on `out`; true when anything was.
bool drawOverlay(const hosts::screen::Pixels& out, const hosts::screen::PixelFormat& format,
                 const hosts::screen::Rect& picture, const Overlay& overlay);

}  // namespace hosts::window
