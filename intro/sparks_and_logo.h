// The intro's closing effects: 400 sparks that burst sideways, fall and
// dim around the lower logo, and the logo that bounces along the floor.
// Both in 1/64 pixel, one step per display frame.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/pcx.h"
#include "graphics/surface.h"

namespace intro {

struct Spark {
    std::uint16_t x, y;  // 1/64 pixel; the pixel is (x / 64, y / 64)
    std::int16_t vx, vy;  // 1/64 pixel a frame, vy > 0 upwards
    std::int16_t level;  // 1/64 colour step
};

struct BouncingLogo {
    std::int16_t x = 1, y = 1, v = 4;  // column; height and speed in 1/64 pixel
    int frames = 0;  // drawn so far

    std::int16_t row() const { return static_cast<std::int16_t>(y / 64); }
    // Columns of the picture shown: from x 171 on, two fewer every second frame.
    std::int16_t width() const { return static_cast<std::int16_t>(136 - 2 * (x > 170 ? (x - 169) / 2 : 0)); }
    // Falls, bounces on the floor at row 160 and slides one column to the right.
    void advance();
    bool done() const { return x > 300; }
};

struct SparksAndLogo {
    std::array<Spark, 400> sparks{};
    BouncingLogo logo;
};

extern SparksAndLogo sparksAndLogo;
void resetSparksAndLogo();

void initSparks();
void stepSparks();
// Until the logo has slid off to the right or a key is waiting; draws
// nothing of the picture when there is none.
void runBouncingLogo(const graphics::PcxPicture& picture, graphics::Surface buffer);

}  // namespace intro
