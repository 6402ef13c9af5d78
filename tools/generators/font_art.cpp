/*
 * Reads glyph text art line by line into a table with one byte per pixel row. While a glyph still
 * owes rows, a line is taken as pixels whatever it looks like; otherwise it is a blank, a comment,
 * or a size or glyph line. The size line must come before the first glyph because the height sizes
 * the table and tells where a glyph ends. A fault throws ParseError with the input's name and the
 * current line number.
 */
#include "tools/generators/font_art.h"

#include <sstream>

namespace fontart {

Font parse(std::istream& in, const std::string& name) {
    Font font;
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) { throw ParseError{name + ":" + std::to_string(number) + ": " + what}; };
    std::array<bool, 256> seen{};
    int glyph = -1, row = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // This test comes before the comment test because a pixel row may itself start with '#'.
        if (glyph >= 0 && row < font.height) {
            if (line.size() != 8 || line.find_first_not_of("#.") != std::string::npos)
                fail("expected a row of 8 '#' or '.', found \"" + line + "\"");
            std::uint8_t bits = 0;
            // The leftmost character lands in bit 7: "#......#" gives 0x80 | 0x01 = 0x81.
            for (int b = 0; b < 8; ++b)
                if (line[b] == '#') bits |= static_cast<std::uint8_t>(0x80 >> b);
            font.glyphs[glyph * font.height + row++] = bits;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "size") {
            std::string size;
            words >> size;
            if (font.height) fail("a second size line");
            if (size == "8x16")
                font.height = 16;
            else if (size == "8x8")
                font.height = 8;
            else
                fail("size must be 8x16 or 8x8");
            font.glyphs.assign(256 * font.height, 0);
        } else if (keyword == "glyph") {
            if (!font.height) fail("glyph before the size line");
            std::string hex;
            words >> hex;
            std::size_t used = 0;
            int code = -1;
            try {
                code = std::stoi(hex, &used, 16);
            } catch (...) {}
            // A failed stoi leaves code at -1, and used must cover both characters, so "4G" is
            // refused although stoi reads its 4.
            if (used != hex.size() || hex.size() != 2 || code < 0 || code > 255)
                fail("glyph code must be two hex digits");
            if (seen[code]) fail("glyph " + hex + " is given twice");
            if (code == 255) fail("code 255 stays empty");
            seen[code] = true;
            glyph = code;
            row = 0;
        } else {
            fail("expected size or glyph, found \"" + keyword + "\"");
        }
    }
    if (!font.height) fail("no size line");
    if (glyph >= 0 && row < font.height) fail("the last glyph is cut short");
    return font;
}

}  // namespace fontart
