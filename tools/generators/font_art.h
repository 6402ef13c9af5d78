// The project's glyph designs as text art: "size 8xH", then blocks of
// "glyph XX name" followed by H rows of 8 characters, '#' drawn, '.' clear.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace fontart {

struct Font {
    int height = 0;  // 8 or 16
    std::vector<std::uint8_t> glyphs;  // 256 x height bytes, bit 7 leftmost
};

struct ParseError {
    std::string message;  // names the line
};

Font parse(std::istream& in, const std::string& name);

}  // namespace fontart
