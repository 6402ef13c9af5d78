#include "graphics/copy.h"

#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

#include <memory>
#include <numeric>
#include <vector>

#include "graphics/pictures.h"
#include "graphics/stretch.h"

namespace {

using namespace graphics;

// A picture whose every row is filled with its row number + 1, and
// columns marked in row 0 by their number.
Block rowNumbered() {
    Block b;
    for (int i = 0; i < 64000; ++i) b.bytes[i] = static_cast<std::uint8_t>(i / 320 + 1);
    return b;
}

TEST(CopySurface, CopiesThePictureButNotTheMargin) {
    Block from, to;
    std::iota(from.bytes.begin(), from.bytes.end(), 0);
    copySurface(from.s(), to.s());
    EXPECT_TRUE(std::equal(from.bytes.begin(), from.bytes.begin() + 64000, to.bytes.begin()));
    EXPECT_EQ(to.bytes[64000], 0);
    EXPECT_EQ(to.bytes[65535], 0);
}

TEST(CopyRect, CopiesColumnsAndRowsUpToTheSecondCorner) {
    Block from = rowNumbered(), to;
    copyRect(from.s(), to.s(), 10, 20, 14, 23, 100, 50, 320);
    EXPECT_EQ(to.at(100, 50), 21);
    EXPECT_EQ(to.at(103, 52), 23);
    EXPECT_EQ(to.at(104, 50), 0);
    EXPECT_EQ(to.at(100, 53), 0);
    EXPECT_EQ(std::count(to.bytes.begin(), to.bytes.end(), 0), 65536 - 12);
}

TEST(CopyRectTransparent, SkipsZeroSourceBytesAndTakesOddWidths) {
    Block from, to;
    std::fill(to.bytes.begin(), to.bytes.end(), 5);
    copyRectTransparent(from.s(), to.s(), 0, 0, 40, 10, 3, 3, 320);
    EXPECT_EQ(std::count(to.bytes.begin(), to.bytes.end(), 5), 65536);  // all-zero source: nothing changes
    from.bytes[1] = 9;
    from.bytes[2] = 7;
    copyRectTransparent(from.s(), to.s(), 1, 0, 4, 1, 0, 0, 320);  // width 3
    EXPECT_EQ(to.bytes[0], 9);
    EXPECT_EQ(to.bytes[1], 7);
    EXPECT_EQ(to.bytes[2], 5);
}

// Puts a blank sheet in place of the program's and makes a row-numbered
// background, for one test.
class SheetAndBackground : public ::testing::Test {
protected:
    void SetUp() override {
        SpriteSheet.block.fill(0);
        background = std::make_unique<EmbeddedPicture>();
        Block numbered = rowNumbered();
        std::copy(numbered.bytes.begin(), numbered.bytes.end(), background->block.begin());
        WorkBuffer = work.s();
    }
    void TearDown() override {
        resetPictures();
        WorkBuffer = nullptr;
    }
    std::uint8_t* sheet() { return SpriteSheet.block.data(); }

    Block work;
    std::unique_ptr<EmbeddedPicture> background;
};

TEST_F(SheetAndBackground, TileIsTwentySquareWithZeroTransparent) {
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) sheet()[38480 + 320 * r + c] = static_cast<std::uint8_t>(c + 1);
    sheet()[38480] = 0;
    work.bytes[320 * 10 + 10] = 77;
    drawTile(38480, 10, 10);
    EXPECT_EQ(work.at(10, 10), 77);  // transparent pixel kept the buffer's
    EXPECT_EQ(work.at(29, 29), 20);  // the tile's bottom-right: sheet column 99, row 139
    EXPECT_EQ(work.at(30, 10), 0);
}

TEST_F(SheetAndBackground, TileAtTheRightEdgeContinuesOneRowLower) {
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) sheet()[320 * r + c] = static_cast<std::uint8_t>(c + 1);
    drawTile(0, 310, 50);
    EXPECT_EQ(work.at(310, 50), 1);
    EXPECT_EQ(work.at(319, 50), 10);
    EXPECT_EQ(work.at(0, 51), 11);  // tile column 10 at x 0, one row down
    EXPECT_EQ(work.at(9, 70), 20);
    EXPECT_EQ(work.at(10, 51), 0);
}

TEST_F(SheetAndBackground, TileAboveTheTopWrapsToTheBottomOfTheBlock) {
    sheet()[0] = 3;
    drawTile(0, 0, -1);
    EXPECT_EQ(work.bytes[65536 - 320], 3);
}

TEST_F(SheetAndBackground, BackgroundMovesByLiftDividedBySixteenRoundedDown) {
    struct Case {
        std::int16_t lift;
        int firstRowAt;  // where picture row 0 lands (offset / 320, may be in the margin)
    } cases[] = {{0, 0}, {15, 0}, {16, -1}, {30, -1}, {31, -1}, {32, -2}, {-1, 1}, {-16, 1}, {-17, 2}, {-160, 10}};
    for (const auto& c : cases) {
        std::fill(work.bytes.begin(), work.bytes.end(), 0);
        copyBackground(*background, 0, c.lift);
        int offset = ((c.firstRowAt * 320) % 65536 + 65536) % 65536;
        EXPECT_EQ(work.bytes[offset], 1) << "lift " << c.lift;
        EXPECT_EQ(work.bytes[(offset + 189 * 320) % 65536], 190) << "lift " << c.lift;
        EXPECT_EQ(std::count(work.bytes.begin(), work.bytes.end(), 0), 65536 - 60800) << "lift " << c.lift;
    }
}

TEST_F(SheetAndBackground, BackgroundFarDownWrapsIntoTheTopRows) {
    copyBackground(*background, 0, -16 * 15);  // 15 rows lower: the last rows run past 65,535 into row 0
    EXPECT_EQ(work.at(0, 15), 1);
    // Picture row 189 starts at offset 65,280; its last 64 bytes run past
    // the end of the block into offsets 0..63.
    EXPECT_EQ(work.bytes[65280], 190);
    EXPECT_EQ(work.bytes[0], 190);
    EXPECT_EQ(work.bytes[63], 190);
    EXPECT_EQ(work.bytes[64], 0);
}

TEST(StretchRow, PositionAdvancesBeforeEachRead) {
    Block from, to;
    std::iota(from.bytes.begin(), from.bytes.begin() + 1000, 0);
    stretchRow(from.s(), to.s(), 100, 222, 2, 5, 3);
    EXPECT_EQ(to.at(5, 3), static_cast<std::uint8_t>(100 + 111));
    EXPECT_EQ(to.at(6, 3), static_cast<std::uint8_t>(100 + 222));
    EXPECT_EQ(to.at(7, 3), 0);
    Block up;
    stretchRow(from.s(), up.s(), 0, 10, 40, 0, 0);  // enlarging: each source byte 4 times
    EXPECT_EQ(up.at(0, 0), 0);  // floor(1 x 0.25)
    EXPECT_EQ(up.at(3, 0), 1);  // floor(4 x 0.25)
    EXPECT_EQ(up.at(39, 0), 10);
}

TEST(StretchColumnShaded, SetPixelsFollowAFallingRampAndZerosStayZero) {
    Block from, to;
    std::fill(from.bytes.begin(), from.bytes.end(), 1);
    stretchColumnShaded(from.s(), to.s(), 0, 222, 10, 4, 2);
    const std::uint8_t expected[10] = {215, 214, 214, 213, 213, 212, 212, 211, 211, 210};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(to.at(4, 2 + k), expected[k]) << k;

    Block holes, out;
    std::fill(out.bytes.begin(), out.bytes.end(), 9);
    holes.bytes[320 * 22 + 7] = 1;  // only source row 22 is set
    stretchColumnShaded(holes.s(), out.s(), 7, 222, 10, 0, 0);
    for (int k = 1; k <= 10; ++k) {
        std::uint8_t want = k == 1 ? 215 : 0;  // k = 1 reads row floor(22.2) = 22
        EXPECT_EQ(out.at(0, k - 1), want) << k;
    }
}

}  // namespace
