// The shaded triangle filler, pixel by pixel on a 64 KiB surface.
#include <gtest/gtest.h>

#include <vector>

#include "intro/triangle.h"

namespace {

using namespace intro;

class Triangles : public ::testing::Test {
protected:
    void SetUp() override {
        surface.assign(65536, 0xEE);  // 0xEE: not written
    }
    std::uint8_t at(int x, int y) const { return surface[static_cast<std::size_t>(320 * y + x)]; }
    int written() const {
        int n = 0;
        for (std::uint8_t b : surface) n += b != 0xEE;
        return n;
    }
    // The row's written span, or {-1, -1}.
    std::pair<int, int> span(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < 320; ++x)
            if (at(x, y) != 0xEE) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    std::vector<std::uint8_t> surface;
};

TEST_F(Triangles, TheFlatTopExampleDrawsOneColourStepPerRow) {
    fillShadedTriangle(surface.data(), 0, 0, 10, 0, 0, 10, 16, 16, 26);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(span(k), std::make_pair(0, 10 - k)) << "row " << k;
        for (int x = 0; x <= 10 - k; ++x) EXPECT_EQ(at(x, k), 16 + k) << x << "," << k;
    }
    EXPECT_EQ(span(10), std::make_pair(-1, -1)) << "the bottom corner's row is not drawn";
    // Corners in any order give the same triangle.
    std::vector<std::uint8_t> first = surface;
    SetUp();
    fillShadedTriangle(surface.data(), 0, 10, 10, 0, 0, 0, 26, 16, 16);
    EXPECT_EQ(surface, first);
}

TEST_F(Triangles, DegenerateAndOffScreenTrianglesDrawNothing) {
    struct Case {
        std::int16_t x0, y0, x1, y1, x2, y2;
    } cases[] = {
        {0, 5, 100, 5, 50, 5},  // all on one row
        {320, 0, 400, 50, 330, 100},  // all right of the screen
        {-1, 0, -50, 50, -300, 100},  // all left of it
        {10, 200, 20, 250, 0, 300},  // below
        {10, -100, 20, -50, 0, -1},  // above: the bottom row is never drawn
    };
    for (const Case& c : cases) {
        fillShadedTriangle(surface.data(), c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 5, 6, 7);
        EXPECT_EQ(written(), 0) << c.x0 << "," << c.y0;
    }
}

TEST_F(Triangles, AFlatBottomDrawsTheUpperHalfOnlyAndOnePixelRowsKeepTheirColour) {
    fillShadedTriangle(surface.data(), 50, 10, 40, 20, 60, 20, 30, 30, 30);
    EXPECT_EQ(span(10), std::make_pair(50, 50));
    EXPECT_EQ(at(50, 10), 30);
    EXPECT_EQ(span(19).first, 41);
    EXPECT_EQ(span(19).second, 59);
    EXPECT_EQ(span(20), std::make_pair(-1, -1));
}

TEST_F(Triangles, RowsBelowTheScreenStopAtRow199AndRowsAboveAreSteppedOver) {
    fillShadedTriangle(surface.data(), 100, 150, 200, 150, 150, 400, 10, 10, 60);
    EXPECT_NE(span(199).first, -1);
    for (std::size_t i = 320 * 200; i < surface.size(); ++i) ASSERT_EQ(surface[i], 0xEE) << "row 200 on";

    // The same triangle 60 rows higher: its visible rows are the lower rows of the first.
    std::vector<std::uint8_t> whole(65536, 0xEE);
    fillShadedTriangle(whole.data(), 20, 70, 300, 100, 150, 190, 20, 40, 60);
    SetUp();
    fillShadedTriangle(surface.data(), 20, 10, 300, 40, 150, 130, 20, 40, 60);
    std::vector<std::uint8_t> shiftedUp = surface;
    SetUp();
    fillShadedTriangle(surface.data(), 20, -50, 300, -20, 150, 70, 20, 40, 60);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, y), shiftedUp[320 * (y + 60) + x]) << x << "," << y;
}

TEST_F(Triangles, ARowOffTheLeftEdgeIsDrawnFromItsRightEnd) {
    // One row from x -10 to 20, colours 0 at the left end to 60 at the right.
    fillShadedTriangle(surface.data(), -10, 5, 20, 5, -10, 7, 0, 60, 0);
    auto [first, last] = span(5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 20);
    EXPECT_EQ(at(20, 5), 60) << "the right end has the right colour";
    // Step = (60 x 256) / 30 = 512: two colours a pixel, counted from the right.
    EXPECT_EQ(at(19, 5), 58);
    EXPECT_EQ(at(0, 5), 20);
    EXPECT_EQ(written(), span(5).second - span(5).first + 1 + span(6).second - span(6).first + 1);
}

TEST_F(Triangles, FixedPointDivisionsTruncateTowardZeroAndGiveZeroForZero) {
    EXPECT_EQ(fixedDiv16(1, 2), 32768);
    EXPECT_EQ(fixedDiv16(-1, 3), -21845);
    EXPECT_EQ(fixedDiv16(-908, 0), 0);
    EXPECT_EQ(fixedDiv8(10, 3), 853);
    EXPECT_EQ(fixedDiv8(-10, 3), -853);
    EXPECT_EQ(fixedDiv8(7, 0), 0);
}

}  // namespace
