/*
 * Draws the note and the viewer's bar through one fill that ends in fillPixels(), where each
 * rectangle is cut to the surface and its colour mapped to the surface's format.
 */
#include "hosts/window/overlay.h"

#include <algorithm>

#include "hosts/window/note.h"
#include "hosts/window/viewer.h"

namespace hosts::window {

void fillPixels(const Pixels& out, const PixelFormat& format, const Rect& r, std::uint32_t rgb) {
    const Rect in = clipRect(r, {0, 0, out.w, out.h});
    if (in.w <= 0 || in.h <= 0) return;
    const std::uint32_t value = format.map(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    // The pitch counts elements of out.data, not bytes, from one row to the next.
    for (int row = in.y; row < in.y + in.h; ++row)
        std::fill_n(out.data + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.pitch) + in.x, in.w, value);
}

bool drawOverlay(const Pixels& out, const PixelFormat& format, const Rect& picture, const Overlay& overlay) {
    const Rect window{0, 0, out.w, out.h};
    auto fill = [&](int x, int y, int w, int h, std::uint32_t rgb) { fillPixels(out, format, {x, y, w, h}, rgb); };
    if (!overlay.note.empty()) drawNote(overlay.note, picture, window, fill);
    // Drawn after the note, so the bar covers it where they overlap.
    if (overlay.barLines) drawViewerBar(*overlay.barLines, overlay.progress, picture, window, fill);
    return !overlay.note.empty() || overlay.barLines;
}

}  // namespace hosts::window
