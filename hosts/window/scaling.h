// Where the picture goes in the window: the largest whole-number enlargement
// of a 4:3 picture that fits, centred, black bars round it; when even one
// step does not fit, the 4:3 rectangle that fits.
#pragma once

namespace hosts::window {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

// The 4:3 shape of a source picture (320 x 200 or 720 x 400, both shown at
// 4:3) in an output of outW x outH pixels.
inline Rect pictureRect(int sourceW, int sourceH, int outW, int outH) {
    // The source enlarged by a whole number, then stretched to 4:3 (rows
    // taller): width k*sourceW, height k*sourceW*3/4.
    int k = 1;
    while ((k + 1) * sourceW <= outW && (k + 1) * sourceW * 3 / 4 <= outH) ++k;
    int w = k * sourceW, h = k * sourceW * 3 / 4;
    if (w > outW || h > outH) {  // the window is smaller than 1x: fit 4:3
        w = outW;
        h = outW * 3 / 4;
        if (h > outH) {
            h = outH;
            w = outH * 4 / 3;
        }
    }
    (void)sourceH;
    return {(outW - w) / 2, (outH - h) / 2, w, h};
}

}  // namespace hosts::window
