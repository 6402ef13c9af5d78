// The display's picture enlarged into a host's own pixels, as a scaling
// mode places it, with black bars round it: the window's surface, the web
// page's canvas. Only the rows whose picture rows changed are drawn again
// when nothing else did, and the host is told which, so it can send only
// those on.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "hosts/screen/scaling.h"
#include "platform/display.h"

namespace hosts::screen {

// 32-bit pixels with 8-bit channels at these shifts; `opaque` is set in
// every pixel (an alpha channel's bits).
struct PixelFormat {
    int redShift, greenShift, blueShift;
    std::uint32_t opaque;
    std::uint32_t map(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
        return (r << redShift) | (g << greenShift) | (b << blueShift) | opaque;
    }
};

// w x h pixels, row after row `pitch` pixels apart.
struct Pixels {
    std::uint32_t* data;
    int pitch, w, h;
};

struct RowRange {
    int y, h;
};

struct Drawn {
    Rect picture;  // where the picture went
    bool whole = true;  // everything was drawn, bars and all
    std::vector<RowRange> rows;  // otherwise: the rows drawn
};

class Enlarger {
public:
    // `before`: what `out` shows now, when it came from this enlarger with
    // nothing else changed since (then only changed rows are drawn).
    Drawn draw(const platform::DisplayCapture& capture, const platform::DisplayCapture* before, ScaleMode mode,
               Pixels out, PixelFormat format);
    // Something was drawn over the black bars: they are filled again (and
    // the whole picture drawn) at the next draw.
    void barsDrawnOver() { cleared_ = {-1, -1, Rect{}}; }

private:
    // Picture row sy in host pixels, at the picture's width.
    const std::uint32_t* mappedRow(int sy);
    // Picture row sy enlarged across.
    const std::uint32_t* sourceRow(int sy);
    // An output row that blends two picture rows.
    void blendRows(const Tap& t, std::uint32_t* line);

    // The bars are cleared once per output size and picture place.
    std::tuple<int, int, Rect> cleared_{-1, -1, Rect{}};
    // Where each output column and row takes its colour from, once per size.
    std::tuple<ScaleMode, int, int, int, int> tapsFor_{};
    std::vector<Tap> columnTaps_, rowTaps_;
    // The output columns that copy one picture pixel (and which), and those
    // that blend two, each done in a loop of its own.
    struct CopiedColumn {
        std::uint16_t x, a;
    };
    std::vector<CopiedColumn> copiedColumns_;
    std::vector<std::uint16_t> blendedColumns_;
    // The picture being drawn: its rows in host pixels and in output pixels,
    // the two last made of each kept, as most output rows repeat or blend
    // them.
    const platform::DisplayCapture* capture_ = nullptr;
    platform::RgbImage text_;
    PixelFormat format_{};
    std::uint32_t colours_[256] = {};
    int sourceW_ = 0, outW_ = 0;
    bool whole_ = false;
    std::vector<std::uint32_t> mapped_[2], blended_, made_[2];
    int mappedRow_[2] = {-1, -1}, madeRow_[2] = {-1, -1};
};

}  // namespace hosts::screen
