/*
 * Fills the cosine table at program start: entry 60 holds 128, entry 180 holds -256.
 */
#include "graphics/cos_table.h"

#include <cmath>

namespace graphics {

const std::array<std::int16_t, 361> CosTable = [] {
    std::array<std::int16_t, 361> t{};
    for (int a = 0; a <= 360; ++a) t[a] = static_cast<std::int16_t>(std::lround(256.0 * std::cos(a * M_PI / 180.0)));
    return t;
}();

}  // namespace graphics
