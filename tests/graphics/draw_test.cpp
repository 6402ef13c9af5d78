/*
 * Pins down the pixel, line and rectangle routines by drawing into a fresh Block, then comparing
 * single bytes and the number of bytes that hold a colour. The count matters as much as the bytes,
 * because it exposes stray writes that a look at the expected positions would miss. Single pixels
 * live at 320 * y + x - 1, while lines and rectangles use 320 * y + x, so the same coordinates
 * mean neighbouring bytes in the two groups.
 */
#include "graphics/draw.h"

#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

#include <vector>

namespace {

using namespace graphics;

// Row 200 is still written although rows 0 and 201 are not: (5, 200) lands on 5 - 1 + 320 * 200 =
// 64004.
TEST(PutPixel, WritesColumnXMinusOneWithinItsBounds) {
    struct Case {
        std::int16_t x, y;
        long offset;  // -1: nothing written
    } cases[] = {{0, 5, -1},   {5, 0, -1},       {1, 1, 320},  {319, 199, 318 + 320 * 199},
                 {320, 5, -1}, {5, 200, 64004},  {5, 201, -1}, {-3, 10, -1},
                 {10, -1, -1}, {319, 200, 64318}};
    for (const auto& c : cases) {
        Block b;
        putPixel(c.x, c.y, 7, b.s());
        if (c.offset < 0) {
            EXPECT_EQ(b.count(7), 0) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(b.bytes[c.offset], 7) << c.x << "," << c.y;
            EXPECT_EQ(b.count(7), 1);
            EXPECT_EQ(getPixel(c.x, c.y, b.s()), 7) << "getPixel pairs with putPixel";
        }
    }
}

// Position (0, 0) gives offset -1, which wraps to 65535; putPixel writes nothing for the same
// position.
TEST(GetPixel, ReadsAnyPositionWrapping) {
    Block b;
    b.bytes[65535] = 9;
    b.bytes[0] = 4;
    EXPECT_EQ(getPixel(0, 0, b.s()), 9);
    EXPECT_EQ(getPixel(1, 0, b.s()), 4);
    EXPECT_EQ(getPixel(1, 4096, b.s()), 4);  // 320 x 4,096 is a multiple of 65,536
}

TEST(DrawLine, DrawsLongSidePixelsWithoutTheEndPoint) {
    Block horizontal;
    drawLine(0, 9, 320, 10, 5, horizontal.s());
    EXPECT_EQ(horizontal.count(5), 320);
    // Either row may hold a column's pixel, but with the total of 320 this leaves exactly one per
    // column.
    for (int x = 0; x < 320; ++x) EXPECT_TRUE(horizontal.at(x, 9) == 5 || horizontal.at(x, 10) == 5) << x;
    EXPECT_EQ(horizontal.bytes[320 + 320 * 10], 0);  // column 320 would be row 11's first byte
    EXPECT_EQ(horizontal.bytes[320 * 10], 0);

    Block vertical;
    drawLine(11, 0, 11, 34, 6, vertical.s());
    EXPECT_EQ(vertical.count(6), 34);
    for (int y = 0; y < 34; ++y) EXPECT_EQ(vertical.at(11, y), 6) << y;

    Block clipped;
    // The steps run from x -5 to 4; the five at negative x must vanish, not land at the end of row
    // 49.
    drawLine(-5, 50, 5, 50, 3, clipped.s());
    EXPECT_EQ(clipped.count(3), 5);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(clipped.at(x, 50), 3);

    Block point;
    drawLine(7, 8, 7, 8, 2, point.s());
    EXPECT_EQ(point.count(2), 1);
    EXPECT_EQ(point.at(7, 8), 2);  // no -1 here, unlike putPixel

    Block outside;
    drawLine(-1, -1, -1, -1, 2, outside.s());
    EXPECT_EQ(outside.count(2), 0);
}

TEST(DrawLine, ExactDiagonalIsYMajorAndStepsEveryPixel) {
    Block b;
    drawLine(10, 10, 0, 20, 4, b.s());
    EXPECT_EQ(b.count(4), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.at(10 - i, 10 + i), 4) << i;
    Block shallow;
    drawLine(0, 0, 4, 2, 1, shallow.s());
    // error starts at 2: +2 -> 4 (straight), +2 -> 6 > 4 (diagonal), ...
    EXPECT_EQ(shallow.at(0, 0), 1);
    EXPECT_EQ(shallow.at(1, 0), 1);
    EXPECT_EQ(shallow.at(2, 1), 1);
    EXPECT_EQ(shallow.at(3, 1), 1);
    EXPECT_EQ(shallow.count(1), 4);
}

TEST(FillRect, FillsUpToButNotIncludingTheSecondCorner) {
    Block b;
    fillRect(5, 40, 11, 140, 8, b.s());
    EXPECT_EQ(b.count(8), 6 * 100);
    EXPECT_EQ(b.at(5, 40), 8);
    EXPECT_EQ(b.at(10, 139), 8);
    EXPECT_EQ(b.at(11, 100), 0);
    EXPECT_EQ(b.at(7, 140), 0);
    Block odd;
    fillRect(0, 0, 5, 1, 8, odd.s());  // two 2-byte units: the odd column stays
    EXPECT_EQ(odd.count(8), 4);
    Block wrapped;
    // Row 204 starts at 65280 and still fits. Row 205 starts at 65600, which wraps to 64, so its
    // second pixel is byte 65.
    fillRect(0, 204, 2, 206, 8, wrapped.s());  // rows past the block wrap to its start
    EXPECT_EQ(wrapped.bytes[(320 * 204) % 65536], 8);
    EXPECT_EQ(wrapped.bytes[(320 * 205) % 65536 + 1], 8);
}

}  // namespace
