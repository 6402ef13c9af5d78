// The intro's landscape: a 31 x 31 perspective grid whose corner heights
// follow two travelling cosine waves, each cell two shaded triangles with
// corner colours from a small colour map.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/surface.h"

namespace intro {

inline constexpr int kGridSize = 31;
inline constexpr int kColourMapWidth = 320, kColourMapRows = 100;
inline constexpr std::size_t kColourMapBytes = kColourMapWidth * kColourMapRows;

struct GridCell {
    std::int16_t x[4], y[4];  // corners: near-left, near-right, far-right, far-left
};

struct Landscape {
    std::uint8_t* colourMap = nullptr;  // 100 rows of 320, from the heap
    std::array<std::array<GridCell, kGridSize>, kGridSize> grid{};  // [row n][column i]
};

extern Landscape landscape;
void resetLandscape();

// Depths of grid row n's near and far corners.
constexpr int nearDepth(int n) { return 5 * n + 25; }
constexpr int farDepth(int n) { return 5 * n + 30; }

void buildColourMap();
void buildLandscapeGrid();
void computeLandscapeHeights(std::int16_t wavePhase, std::int16_t waveHeight);
// All 1,922 triangles into `target`, far rows first.
void drawLandscape(std::int16_t rowOrigin, graphics::Surface target);

// The map's colour at (column, row); anything outside the map is black.
std::uint8_t mapColour(int column, int row);

}  // namespace intro
