/*
 * Fills triangles with colours blended between their three corners. fillShadedTriangle sorts the
 * corners from top to bottom, finds how far each edge's column and colour move per row, and walks
 * the rows in two parts that meet at the middle corner. An Edges value carries the current row's
 * ends and shades; drawRows has drawRow paint a row from it and then steps it on. Rows above the
 * screen are passed by stepping without painting.
 */
#include "intro/triangle.h"

#include <algorithm>
#include <utility>

namespace intro {

// The product is formed in 64 bits because a x 65536 leaves 32 bits once a reaches 32768. For
// example, -3 over 2 gives -98304, which is -1.5 columns a row.
std::int32_t fixedDiv16(std::int32_t a, std::int32_t b) {
    return b == 0 ? 0 : static_cast<std::int32_t>(std::int64_t{a} * 65536 / b);
}

std::int32_t fixedDiv8(std::int32_t a, std::int32_t b) { return b == 0 ? 0 : a * 256 / b; }

namespace {

// The state a triangle carries from row to row. Edge positions are 16.16
// and colours 8.8, all wrapping as the 32- and 16-bit registers did.
struct Edges {
    std::uint32_t left = 0, right = 0, leftStep = 0, rightStep = 0;
    // colour is the shade at the left edge and difference is the right edge's shade less that, so
    // differenceStep must be the right edge's colour slope less the left one's.
    std::uint16_t colour = 0, difference = 0, colourStep = 0, differenceStep = 0;

    // Multiplying with wrap-around gives the same values as that many single steps, so a run of
    // hidden rows can be skipped at once.
    void nextRow(std::uint32_t rows = 1) {
        colour = static_cast<std::uint16_t>(colour + rows * colourStep);
        difference = static_cast<std::uint16_t>(difference + rows * differenceStep);
        right += rows * rightStep;
        left += rows * leftStep;
    }
};

std::uint16_t low16(std::int32_t v) { return static_cast<std::uint16_t>(v); }
// The shift rounds down, not toward zero: half a column left of the screen becomes -1, not 0.
std::int32_t wholePart(std::uint32_t fixed) { return static_cast<std::int32_t>(fixed) >> 16; }

void drawRow(graphics::Surface target, const Edges& e, int row, bool clip) {
    int xl = wholePart(e.left), xr = wholePart(e.right);
    int n = xr - xl + 1;
    if (n < 1) return;
    auto difference = static_cast<std::int16_t>(e.difference);
    // Both end pixels count in n, so the shade changes n - 1 times: a difference of -2560 over 11
    // pixels is -256 each, one shade darker. A single pixel has no step, which also avoids
    // dividing by 0.
    auto step = static_cast<std::uint16_t>(n == 1 ? 0 : static_cast<std::int16_t>(difference / (n - 1)));
    // Offsets wrap within the surface's 64 KiB, so no row can write outside it.
    if (!clip || xl >= 0) {
        if (clip && (xl > 319 || xr < 0)) return;
        int last = clip ? std::min(xr, 319) : xr;
        std::uint16_t at = graphics::offset16(320L * row + xl), c = e.colour;
        int count = last - xl + 1;
        if (at + count <= 65536) {
            // The usual case, written so that the compiler can do many pixels at once.
            std::uint8_t* out = target + at;
            // c + k * step cut to 16 bits equals k wrapped additions, so this loop and the one
            // below give the same shades.
            for (int k = 0; k < count; ++k)
                out[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c + k * step) >> 8);
            return;
        }
        for (int x = xl; x <= last; ++x, ++at, c = static_cast<std::uint16_t>(c + step))
            target[at] = static_cast<std::uint8_t>(c >> 8);
        return;
    }
    if (xr < 0) return;
    // Starting left of the screen: drawn from the right end back to column 0.
    auto right = static_cast<std::uint16_t>(e.colour + e.difference);
    int first = std::min(xr, 319);
    std::uint16_t at = graphics::offset16(320L * row + first);
    // Columns past 319 are not painted, but their steps still count: with xr at 329, the shade at
    // column 319 lies ten steps back from the right end.
    auto c = static_cast<std::uint16_t>(right - (xr - first) * step);
    for (int x = first; x >= 0; --x, --at, c = static_cast<std::uint16_t>(c - step))
        target[at] = static_cast<std::uint8_t>(c >> 8);
}

void drawRows(graphics::Surface target, Edges& e, int from, int to, bool clip) {
    for (int row = from; row < to; ++row) {
        drawRow(target, e, row, clip);
        e.nextRow();
    }
}

std::uint32_t startAt(int x) { return static_cast<std::uint32_t>(x) << 16; }

}  // namespace

void fillShadedTriangle(graphics::Surface target, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1,
                        std::int16_t x2, std::int16_t y2, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    if ((x0 >= 320 && x1 >= 320 && x2 >= 320) || (x0 < 0 && x1 < 0 && x2 < 0)) return;
    auto order = [&](std::int16_t& xa, std::int16_t& ya, std::uint8_t& ca, std::int16_t& xb, std::int16_t& yb,
                     std::uint8_t& cb) {
        if (ya > yb) std::swap(xa, xb), std::swap(ya, yb), std::swap(ca, cb);
    };
    // Row, column and colour travel together. Rows 30, 20, 10 become 20, 30, 10, then 20, 10, 30,
    // and the last exchange gives 10, 20, 30. Everything below relies on y0 <= y1 <= y2.
    order(x0, y0, c0, x1, y1, c1);
    order(x1, y1, c1, x2, y2, c2);
    order(x0, y0, c0, x2, y2, c2);
    order(x0, y0, c0, x1, y1, c1);
    if (y0 == y2 || y0 > 199 || y2 < 0) return;

    // L is the long edge from top to bottom corner, U the edge above the middle corner and W the
    // one below it. From (100, 10) to (40, 40) the slope is 60 / -30, so -2 columns a row.
    std::int32_t sL = fixedDiv16(x0 - x2, y0 - y2), sU = 0, sW = 0;
    std::uint16_t cL = low16(fixedDiv8(c0 - c2, y0 - y2)), cU = 0, cW = 0;
    if (y0 < y1) sU = fixedDiv16(x0 - x1, y0 - y1), cU = low16(fixedDiv8(c0 - c1, y0 - y1));
    if (y1 < y2) sW = fixedDiv16(x1 - x2, y1 - y2), cW = low16(fixedDiv8(c1 - c2, y1 - y2));
    auto outside = [](int x) { return x < 0 || x > 319; };
    // With all corners within 0..319 the edges between them are too, and drawRow can leave out its
    // column tests.
    bool clip = outside(x0) || outside(x1) || outside(x2);
    // The end rows are exclusive: 200 stops after the last screen row, and the bottom corner's own
    // row is not painted.
    int top = y0, middle = std::min<int>(y1, 200), bottom = std::min<int>(y2, 200);

    Edges e;
    bool upper = top < middle, longEdgeLeft = false;
    if (upper) {
        e.left = e.right = startAt(x0);
        e.colour = static_cast<std::uint16_t>(c0 * 256);
        // Both edges leave the same corner, so the one with the smaller slope is the left one.
        longEdgeLeft = sL < sU;
        if (longEdgeLeft) {
            e.leftStep = static_cast<std::uint32_t>(sL), e.rightStep = static_cast<std::uint32_t>(sU);
            e.colourStep = cL, e.differenceStep = static_cast<std::uint16_t>(cU - cL);
        } else {
            e.leftStep = static_cast<std::uint32_t>(sU), e.rightStep = static_cast<std::uint32_t>(sL);
            e.colourStep = cU, e.differenceStep = static_cast<std::uint16_t>(cL - cU);
        }
        // If the whole upper part is above the screen, the edges jump to the middle row, where the
        // lower part expects them; otherwise only the rows before row 0 are skipped.
        if (middle < 0) {
            e.nextRow(static_cast<std::uint32_t>(middle - top));
            top = middle;
        } else if (top < 0) {
            e.nextRow(static_cast<std::uint32_t>(-top));
            top = 0;
        }
        drawRows(target, e, top, middle, clip);
    }
    if (middle >= bottom) return;
    // The long edge runs on unchanged past the middle corner; only the short side takes a new
    // slope, and the difference step changes with it.
    if (upper) {
        if (longEdgeLeft) {
            e.rightStep = static_cast<std::uint32_t>(sW), e.differenceStep = static_cast<std::uint16_t>(cW - cL);
        } else {
            e.leftStep = static_cast<std::uint32_t>(sW), e.colourStep = cW,
            e.differenceStep = static_cast<std::uint16_t>(cL - cW);
        }
    } else if (x0 > x1) {
        // A flat top has no shared starting corner: the two top corners are the row's ends, the
        // smaller column on the left, and the difference starts at their full colour gap.
        e.left = startAt(x1), e.right = startAt(x0);
        e.colour = static_cast<std::uint16_t>(c1 * 256), e.difference = static_cast<std::uint16_t>((c0 - c1) * 256);
        e.leftStep = static_cast<std::uint32_t>(sW), e.colourStep = cW;
        e.rightStep = static_cast<std::uint32_t>(sL), e.differenceStep = static_cast<std::uint16_t>(cL - cW);
    } else {
        e.left = startAt(x0), e.right = startAt(x1);
        e.colour = static_cast<std::uint16_t>(c0 * 256), e.difference = static_cast<std::uint16_t>((c1 - c0) * 256);
        e.leftStep = static_cast<std::uint32_t>(sL), e.colourStep = cL;
        e.rightStep = static_cast<std::uint32_t>(sW), e.differenceStep = static_cast<std::uint16_t>(cW - cL);
    }
    // The edges stand at the middle row here, so a middle of -5 needs five steps to reach row 0.
    if (middle < 0) {
        e.nextRow(static_cast<std::uint32_t>(-middle));
        middle = 0;
    }
    drawRows(target, e, middle, bottom, clip);
}

}  // namespace intro
