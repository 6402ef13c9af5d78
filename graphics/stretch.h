// Resampling a row or a column with a 16.16 fixed-point step.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace graphics {

// count pixels of row dy from dx on; the k-th is the source byte at
// sourceOffset + floor(k * step / 65536), step = sourceLength * 65536 / count.
void stretchRow(Surface source, Surface destination, std::uint16_t sourceOffset, std::int16_t sourceLength,
                std::int16_t count, std::int16_t dx, std::int16_t dy);
// count pixels down column dx from row dy; the k-th reads source row
// floor(k * step / 65536) of sourceColumn and is 0 where that is 0, else the
// ramp colour 210 + (pixels still to write) / 2.
void stretchColumnShaded(Surface source, Surface destination, std::int16_t sourceColumn, std::int16_t sourceLength,
                         std::int16_t count, std::int16_t dx, std::int16_t dy);

}  // namespace graphics
