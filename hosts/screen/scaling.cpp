/*
 * Places a source picture in an output and says which source pixels colour each output pixel.
 * pictureRect gives the place and size; axisTaps is then asked for one axis at a time and gives
 * two source indices and a weight for each output pixel. Both take the same ScaleMode, so a
 * picture needs the same mode in both calls.
 */
#include "hosts/screen/scaling.h"

#include <algorithm>
#include <cmath>

namespace hosts::screen {

std::string_view scaleName(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Sharp: return "sharp";
        case ScaleMode::Square: return "square";
        case ScaleMode::Stretch: return "stretch";
    }
    return "sharp";
}

std::optional<ScaleMode> scaleByName(std::string_view name) {
    // The names are spelled in scaleName alone; a mode left out of this list could be shown but
    // not found by its name.
    for (ScaleMode m : {ScaleMode::Sharp, ScaleMode::Square, ScaleMode::Stretch})
        if (name == scaleName(m)) return m;
    return std::nullopt;
}

ScaleMode nextScale(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Sharp: return ScaleMode::Square;
        case ScaleMode::Square: return ScaleMode::Stretch;
        case ScaleMode::Stretch: return ScaleMode::Sharp;
    }
    return ScaleMode::Sharp;
}

namespace {

// The largest rectangle of shape aspectW : aspectH that fits, centred.
Rect fit(int aspectW, int aspectH, int outW, int outH) {
    // The width is tried first, then the height if that is too tall: 4:3 in 1920 x 1080 gives 1440
    // rows, so it becomes 1440 x 1080 at x 240. The products are made in 64 bits so that they
    // cannot overflow an int.
    int w = outW, h = static_cast<int>(static_cast<long long>(outW) * aspectH / aspectW);
    if (h > outH) {
        h = outH;
        w = static_cast<int>(static_cast<long long>(outH) * aspectW / aspectH);
    }
    return {(outW - w) / 2, (outH - h) / 2, w, h};
}

}  // namespace

Rect pictureRect(ScaleMode mode, int sourceW, int sourceH, int outW, int outH) {
    switch (mode) {
        case ScaleMode::Stretch: return {0, 0, outW, outH};
        case ScaleMode::Square: {
            // Both source sizes must be above zero. 320 x 200 in 1000 x 700 gives k = 3, a picture
            // of 960 x 600 at 20, 50; k is 0 when the output is smaller than the source, and the
            // picture is then shrunk to fit.
            int k = std::min(outW / sourceW, outH / sourceH);
            if (k < 1) return fit(sourceW, sourceH, outW, outH);
            return {(outW - k * sourceW) / 2, (outH - k * sourceH) / 2, k * sourceW, k * sourceH};
        }
        case ScaleMode::Sharp: break;
    }
    return fit(4, 3, outW, outH);
}

std::vector<Tap> axisTaps(ScaleMode mode, int source, int output) {
    std::vector<Tap> taps(static_cast<std::size_t>(std::max(output, 0)));
    if (source <= 0 || output <= 0) return taps;
    if (mode != ScaleMode::Sharp) {
        for (int j = 0; j < output; ++j) {
            auto a = static_cast<std::uint16_t>(static_cast<long long>(j) * source / output);
            taps[static_cast<std::size_t>(j)] = {a, a, 0};
        }
        return taps;
    }
    // Enlarged by the whole number that fits, then each output pixel takes
    // the enlarged pixels it covers by their share of its width: so every
    // source pixel covers the same width of the window.
    const int k = std::max(1, output / source), enlarged = k * source;
    // For 200 source pixels on 500, k is 2 and step 0.8: output pixel 2 covers 1.6 to 2.4 of the
    // enlarged row, half in source pixel 0 and half in 1, so its tap is 0, 1, 128.
    const double step = static_cast<double>(enlarged) / output;
    for (int j = 0; j < output; ++j) {
        double start = j * step, end = (j + 1) * step;
        int p = std::min(static_cast<int>(std::floor(start)), enlarged - 1);
        int a = p / k, b = std::min(p + 1, enlarged - 1) / k;
        unsigned weight = 0;
        if (b != a && end > p + 1) weight = static_cast<unsigned>(std::lround((end - (p + 1)) / step * 256));
        // Rounding can give b the whole share, which is stored as b alone with weight 0.
        if (weight >= 256) a = b, weight = 0;
        if (weight == 0) b = a;
        taps[static_cast<std::size_t>(j)] = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                             static_cast<std::uint16_t>(weight)};
    }
    return taps;
}

}  // namespace hosts::screen
