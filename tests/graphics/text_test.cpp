#include "graphics/text.h"

#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

#include <string>
#include <vector>

#include "graphics/font.h"
#include "platform/cp865.h"

namespace {

using namespace graphics;

// Test glyphs: every code a solid 8-wide block except a few shaped ones.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Font8x16.fill(0xFF);
        Font8x8.fill(0xFF);
        std::fill_n(&Font8x16[255 * 16], 16, 0);
        std::fill_n(&Font8x8[255 * 8], 8, 0);
        // 'L' in 8x8: a left stem and a foot, so orientation shows.
        const std::uint8_t l[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF};
        std::copy(l, l + 8, &Font8x8['L' * 8]);
    }
};

TEST_F(TextTest, EmptyTextAndCode255DrawNothing) {
    Block b;
    drawText8x16(10, 10, 5, "", b.s(), 320);
    drawText8x8(10, 10, 5, "\xFF", b.s(), 320);
    drawText8x16(10, 10, 5, "\xFF", b.s(), 320);
    EXPECT_EQ(b.count(5), 0);
}

TEST_F(TextTest, GlyphsAreTransparentAndEightApart) {
    Block b;
    std::fill(b.bytes.begin(), b.bytes.end(), 1);
    drawText8x8(16, 0, 5, "LL", b.s(), 320);
    EXPECT_EQ(b.bytes[16], 5);
    EXPECT_EQ(b.bytes[17], 1);  // clear bits leave the surface alone
    EXPECT_EQ(b.bytes[24], 5);
    EXPECT_EQ(b.bytes[320 * 7 + 31], 5);
    EXPECT_EQ(b.count(5), 2 * 15);
}

TEST_F(TextTest, LongTextRunsOnRowAfterRow) {
    Block b;
    std::string text(255, 'x');
    drawText8x8(0, 0, 6, text, b.s(), 320);
    // Glyph k sits at offset 8k: from the 40th on they continue a row lower,
    // so the solid glyphs fill offsets 0 .. 2,039 + 7 rows without a gap.
    EXPECT_EQ(b.bytes[2032], 6);  // the 255th glyph's top-left
    EXPECT_EQ(b.bytes[2039 + 7 * 320], 6);  // and its bottom-right
    EXPECT_EQ(b.bytes[2040 + 7 * 320], 0);
    EXPECT_EQ(b.count(6), 2040 + 7 * 320);
}

TEST_F(TextTest, TextAtMinus640PutsTwoRowsIntoTheMargin) {
    Block b;
    drawText8x16(-640, 0, 7, "A", b.s(), 320);
    EXPECT_EQ(b.bytes[64896], 7);  // glyph row 0
    EXPECT_EQ(b.bytes[65216], 7);  // glyph row 1
    EXPECT_EQ(b.bytes[0], 7);  // glyph row 2 on picture row 0
    EXPECT_EQ(b.bytes[320 * 13 + 7], 7);
    EXPECT_EQ(b.bytes[320 * 14], 0);
}

TEST_F(TextTest, GlyphAtX316WrapsToTheLeftEdgeOneRowLower) {
    Block b;
    drawGlyph8x8('x', 316, 10, 4, b.s(), 320);
    EXPECT_EQ(b.bytes[320 * 10 + 316], 4);
    EXPECT_EQ(b.bytes[320 * 10 + 319], 4);
    EXPECT_EQ(b.bytes[320 * 11 + 0], 4);
    EXPECT_EQ(b.bytes[320 * 11 + 3], 4);
    EXPECT_EQ(b.bytes[320 * 11 + 4], 0);
}

TEST_F(TextTest, ScaledGlyphStartsOnePixelRightAndDown) {
    Block b;
    drawGlyphScaled(10, 20, 2, 3, 9, 'L', b.s(), 320, 0);
    EXPECT_EQ(b.bytes[320 * 20 + 10], 0);
    EXPECT_EQ(b.bytes[320 * 21 + 11], 9);
    EXPECT_EQ(b.bytes[320 * 21 + 12], 9);
    EXPECT_EQ(b.bytes[320 * 21 + 13], 0);
    EXPECT_EQ(b.bytes[320 * 44 + 26], 9);  // the foot: row 7 -> rows 42..44, column 7 -> 25..26
    EXPECT_EQ(b.count(9), 15 * 6);
    Block none;
    drawGlyphScaled(10, 20, 0, 3, 9, 'x', none.s(), 320, 0);
    drawGlyphScaled(10, 20, 3, 0, 9, 'x', none.s(), 320, 0);
    EXPECT_EQ(none.count(9), 0);
}

TEST_F(TextTest, ScaledTextColoursCapitalsAndSpacesByScale) {
    struct Case {
        std::string text;
        int upperPixels, otherPixels;
    } cases[] = {{"SALT", 3 * 64 + 15, 0},  // the test 'L' has 15 pixels
                 {"hugsa", 0, 5 * 64},
                 {std::string(platform::cp865("ÅØx").view()), 0, 3 * 64},
                 {"Ab1", 64, 2 * 64}};
    for (const auto& c : cases) {
        Block b;
        drawTextScaled(c.text, 0, 0, 1, 1, 15, 12, b.s(), 320, 0);
        EXPECT_EQ(b.count(15), c.upperPixels) << c.text;
        EXPECT_EQ(b.count(12), c.otherPixels) << c.text;
    }
    Block spaced;
    drawTextScaled("xx", 0, 0, 3, 3, 1, 30, spaced.s(), 320, 1);
    EXPECT_EQ(spaced.bytes[320 * 1 + 1], 30);  // first glyph's first row
    EXPECT_EQ(spaced.bytes[320 * 1 + 25], 30);  // the second glyph, 24 pixels on
    EXPECT_EQ(spaced.bytes[320 * 22 + 1], 23);  // its eighth row in 30 - 7
    EXPECT_EQ(spaced.bytes[320 * 22 + 25], 23);  // each glyph starts again from 30
}

}  // namespace
