#include "intro/landscape.h"

#include <cstring>

#include "graphics/cos_table.h"
#include "graphics/draw.h"
#include "intro/triangle.h"
#include "services/random.h"

namespace intro {

Landscape landscape;

void resetLandscape() { landscape = Landscape{}; }

namespace {

// Any angle, also one a long pause wrapped below 0: the table is never read
// outside 0..359.
int cosOf(int angle) { return graphics::CosTable[(angle % 360 + 360) % 360]; }

}  // namespace

void buildColourMap() {
    std::uint8_t* map = landscape.colourMap;
    std::memset(map, 0, kColourMapBytes);
    for (int i = 0; i <= 16000; ++i) map[i] = static_cast<std::uint8_t>(16 + services::random(5));
    // drawLine draws into a surface; the map is its first 100 rows, and no
    // line here leaves them.
    struct Line {
        int xa, ya, xb, yb;
        std::uint8_t colour;
    };
    static constexpr Line kLines[] = {{0, 9, 320, 10, 62},  {0, 10, 320, 11, 62}, {0, 13, 320, 14, 62},
                                      {0, 14, 320, 15, 62}, {11, 0, 11, 34, 62},  {13, 0, 13, 34, 62},
                                      {0, 11, 320, 12, 92}, {0, 12, 320, 13, 92}, {12, 0, 12, 34, 92}};
    auto draw = [&](const Line& l) {
        graphics::drawLine(static_cast<std::int16_t>(l.xa), static_cast<std::int16_t>(l.ya),
                           static_cast<std::int16_t>(l.xb), static_cast<std::int16_t>(l.yb), l.colour, map);
    };
    for (const Line& l : kLines) draw(l);
    for (int g = 0; g <= 2; ++g) {
        draw({g, 0, g, 35, 0});
        draw({31 - g, 0, 31 - g, 35, 0});
    }
}

void buildLandscapeGrid() {
    for (int n = 0; n < kGridSize; ++n) {
        int d0 = nearDepth(n), d1 = farDepth(n);
        for (int i = 0; i < kGridSize; ++i) {
            int m = i - 15;
            GridCell& c = landscape.grid[n][i];
            c.x[0] = static_cast<std::int16_t>(1780 * m / d0 + 160);
            c.x[1] = static_cast<std::int16_t>(1780 * (m + 1) / d0 + 160);
            c.x[2] = static_cast<std::int16_t>(1780 * (m + 1) / d1 + 160);
            c.x[3] = static_cast<std::int16_t>(1780 * m / d1 + 160);
        }
    }
}

void computeLandscapeHeights(std::int16_t wavePhase, std::int16_t waveHeight) {
    int rowDivisor = 92 - waveHeight, columnDivisor = 90 - waveHeight;
    for (int n = 0; n < kGridSize; ++n) {
        int a = wavePhase + 10 * (n + 1), b = a + 10;
        int rowNear = cosOf(a) / rowDivisor + 40, rowFar = cosOf(b) / rowDivisor + 40;
        int d0 = nearDepth(n), d1 = farDepth(n);
        for (int i = 0; i < kGridSize; ++i) {
            int p = wavePhase + 19 * (i + 1), q = p + 19;
            int colLeft = cosOf(p) / columnDivisor + 40, colRight = cosOf(q) / columnDivisor + 40;
            GridCell& c = landscape.grid[n][i];
            c.y[0] = static_cast<std::int16_t>(256 * ((colLeft + rowNear) / 2) / d0 + 30);
            c.y[1] = static_cast<std::int16_t>(256 * ((colRight + rowNear) / 2) / d0 + 30);
            c.y[2] = static_cast<std::int16_t>(256 * ((colRight + rowFar) / 2) / d1 + 30);
            c.y[3] = static_cast<std::int16_t>(256 * ((colLeft + rowFar) / 2) / d1 + 30);
        }
    }
}

std::uint8_t mapColour(int column, int row) {
    // Rows before the map: black, like the map's own empty rows, so the far
    // edge of the land fades into the night while the map slides in. Rows
    // past its end are black too: a stall of 284 ticks or more moves
    // rowOrigin beyond row 99 for one pass.
    if (row < 0 || row >= kColourMapRows || column < 0 || column >= kColourMapWidth) return 0;
    return landscape.colourMap[column + kColourMapWidth * row];
}

void drawLandscape(std::int16_t rowOrigin, graphics::Surface target) {
    for (int n = kGridSize - 1; n >= 0; --n) {
        int nearRow = rowOrigin - n, farRow = nearRow - 1;
        for (int i = 0; i < kGridSize; ++i) {
            const GridCell& c = landscape.grid[n][i];
            std::uint8_t k0 = mapColour(i, nearRow), k1 = mapColour(i + 1, nearRow), k2 = mapColour(i + 1, farRow),
                         k3 = mapColour(i, farRow);
            fillShadedTriangle(target, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], k0, k1, k2);
            fillShadedTriangle(target, c.x[0], c.y[0], c.x[3], c.y[3], c.x[2], c.y[2], k0, k3, k2);
        }
    }
}

}  // namespace intro
