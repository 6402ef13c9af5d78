/*
 * Feeds small pieces of font art to the parser as text, checking the bytes of a good glyph and the
 * message for each kind of damage. glyph8 builds an eight-row glyph with one repeated row, so a
 * case can spoil just the header or the rows.
 */
#include "tools/generators/font_art.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

fontart::Font parse(const std::string& text) {
    std::istringstream in(text);
    return fontart::parse(in, "art");
}

std::string glyph8(const std::string& header, const std::string& row = "#......#") {
    std::string out = header + "\n";
    for (int i = 0; i < 8; ++i) out += row + "\n";
    return out;
}

TEST(FontArt, ReadsGlyphsBitSevenLeftmost) {
    fontart::Font f = parse("# comment\nsize 8x8\n\n" + glyph8("glyph 41 latin capital letter a"));
    ASSERT_EQ(f.height, 8);
    // The row #......# is binary 10000001, hence 0x81. The font is indexed by code times height,
    // and a glyph that was not given stays zero.
    EXPECT_EQ(f.glyphs[0x41 * 8], 0x81);
    EXPECT_EQ(f.glyphs[0x42 * 8], 0x00);
}

TEST(FontArt, RejectsDamagedArtNamingTheLine) {
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {glyph8("glyph 41"), "art:1: glyph before the size line"},
        {"size 8x12\n", "size must be"},
        {"size 8x8\n" + glyph8("glyph 4G"), "art:2: glyph code"},
        {"size 8x8\n" + glyph8("glyph FF"), "255 stays empty"},
        {"size 8x8\n" + glyph8("glyph 41") + glyph8("glyph 41"), "given twice"},
        {"size 8x8\n" + glyph8("glyph 41", "#..#..#"), "art:3: expected a row"},
        {"size 8x8\n" + glyph8("glyph 41", "#..x...."), "expected a row"},
        {"size 8x8\nglyph 41\n########\n", "cut short"},
        {"size 8x8\nwhat\n", "expected size or glyph"},
        {"", "no size line"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const fontart::ParseError& e) {
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
    }
}

}  // namespace
