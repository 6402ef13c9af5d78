// Writing an RGB picture as a PNG file (libpng), for the hosts and tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace hosts::png {

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 3
};

// false when libpng or the stream fails.
bool write(std::FILE* stream, const Rgb& image);

}  // namespace hosts::png
