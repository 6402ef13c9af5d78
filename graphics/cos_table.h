// Cosines of whole degrees 0..360 times 256, rounded: the banner's and the
// landscape's waves.
#pragma once

#include <array>
#include <cstdint>

namespace graphics {

extern const std::array<std::int16_t, 361> CosTable;

// An angle kept within 0..360: 360 off whenever it is above.
constexpr std::int16_t wrapAngle(int angle) {
    while (angle > 360) angle -= 360;
    return static_cast<std::int16_t>(angle);
}

}  // namespace graphics
