// The landscape's colour map and grid, and the sparks' and the bouncing
// logo's steps.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/surface.h"
#include "intro/landscape.h"
#include "intro/sparks_and_logo.h"
#include "services/random.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace intro;

// Corners 0 to 3 of a cell run near left, near right, far right, far left. Neighbouring cells
// store their shared corners separately, so the test compares the copies; a mismatch would be a
// gap in the ground.
TEST(Landscape, TheGridsNearLeftCornerAndSharedCorners) {
    buildLandscapeGrid();
    computeLandscapeHeights(0, 0);
    // This is a reference to the live grid, so after the second computeLandscapeHeights call below
    // it reads the new heights.
    const auto& g = landscape.grid;
    EXPECT_EQ(g[0][0].x[0], -908);
    EXPECT_EQ(g[0][0].y[0], 460);
    for (int n = 0; n < kGridSize; ++n)
        for (int i = 0; i < kGridSize; ++i) {
            // The last cell of a row has no right neighbour, and the last row has no row beyond
            // it, so the guards keep the comparisons inside the grid.
            if (i + 1 < kGridSize) {
                EXPECT_EQ(g[n][i].x[1], g[n][i + 1].x[0]);
                EXPECT_EQ(g[n][i].y[1], g[n][i + 1].y[0]);
                EXPECT_EQ(g[n][i].y[2], g[n][i + 1].y[3]);
            }
            if (n + 1 < kGridSize) {
                EXPECT_EQ(g[n][i].x[3], g[n + 1][i].x[0]) << "the far edge is the next row's near edge";
                EXPECT_EQ(g[n][i].y[3], g[n + 1][i].y[0]);
            }
        }
    // The far edge spans the screen from about 12 to 318.
    EXPECT_NEAR(g[30][0].x[3], 12, 2);
    EXPECT_NEAR(g[30][30].x[2], 318, 2);
    // Full waves reach about 12 either side of 40.
    computeLandscapeHeights(0, 70);
    int highest = 0, lowest = 1000;
    for (int n = 0; n < kGridSize; ++n)
        for (int i = 0; i < kGridSize; ++i) {
            // Undoes the perspective: take off the horizon's 30 and scale by the row's depth,
            // which makes near and far rows comparable. Whole-number division loses a little, so
            // the bounds 49 and 31 leave 3 of slack against 52 and 28.
            int height = (g[n][i].y[0] - 30) * nearDepth(n) / 256;
            highest = std::max(highest, height), lowest = std::min(lowest, height);
        }
    EXPECT_GE(highest, 49);
    EXPECT_LE(lowest, 31);
}

class ColourMapTest : public MachineTest {};

TEST_F(ColourMapTest, CrossOnNoiseWithBlackBordersAndBlackBeforeRowZero) {
    std::vector<std::uint8_t> map(65536, 0xEE);  // drawLine's surface: the map is its first 32,000 bytes
    landscape.colourMap = map.data();
    // A fixed seed makes the noise the same on each run.
    services::randomState.seed = 0;
    buildColourMap();
    for (std::size_t i = 32000; i < map.size(); ++i) ASSERT_EQ(map[i], 0xEE) << "outside the map";
    for (int row = 0; row <= 34; ++row)
        for (int col : {0, 1, 2, 29, 30, 31}) EXPECT_EQ(mapColour(col, row), 0) << col << "," << row;
    // The cross is 92 along column 12 and rows 11 and 12, edged with 62: two rows either side of
    // the level bar, one column either side of the upright.
    for (int col = 3; col <= 28; ++col) {
        for (int row : {9, 10, 13, 14}) EXPECT_EQ(mapColour(col, row), col == 12 ? 92 : 62) << col << "," << row;
        for (int row : {11, 12}) EXPECT_EQ(mapColour(col, row), 92) << col << "," << row;
    }
    for (int row : {0, 8, 15, 33}) {
        EXPECT_EQ(mapColour(11, row), 62);
        EXPECT_EQ(mapColour(12, row), 92);
        EXPECT_EQ(mapColour(13, row), 62);
    }
    for (int row : {0, 5, 40, 49}) {
        int c = mapColour(20, row);
        EXPECT_GE(c, 16);
        EXPECT_LE(c, 20);
    }
    EXPECT_EQ(mapColour(1, 50), 0);
    // The map is 320 bytes wide, so byte 16,000 is column 0 of row 50.
    EXPECT_NE(map[16000], 0) << "byte 16,000 has its noise too";
    EXPECT_EQ(map[16001], 0);
    EXPECT_EQ(mapColour(5, -1), 0);
    EXPECT_EQ(mapColour(5, -31), 0);
    // The map is this test's own vector, so the shared pointer must not outlive it.
    landscape.colourMap = nullptr;
}

// A long stall hands the flight a huge delta: rowOrigin rises by a quarter
// of the ticks (284 of them take it from 29 to 100, the largest 16-bit
// count to 16,412) and wavePhase by 5 a half tick, which 16-bit arithmetic
// can wrap below 0. The landscape reads neither table outside itself.
TEST_F(ColourMapTest, AStallsRowOriginAndWavePhaseReadOnlyInsideTheirTables) {
    // Row 100 would start at byte 32,000, just past the map. A stray read there gives 0xEE, which
    // is 238: neither the expected 0 nor a colour up to 92, so both checks below would catch it.
    std::vector<std::uint8_t> map(65536, 0xEE);  // the map, then bytes that are not the map's
    landscape.colourMap = map.data();
    services::randomState.seed = 0;
    buildColourMap();
    for (int row : {100, 101, 130, 16412, 32767})
        for (int col : {0, 31}) EXPECT_EQ(mapColour(col, row), 0) << col << "," << row;
    EXPECT_EQ(mapColour(-1, 0), 0);
    // Column 320 of row 99 is byte 320 + 31,680 = 32,000, the first one outside.
    EXPECT_EQ(mapColour(320, 99), 0);
    EXPECT_EQ(mapColour(31, 99), map[31 + 320 * 99]) << "the last row still reads";
    buildLandscapeGrid();
    computeLandscapeHeights(0, 70);
    std::vector<std::uint8_t> picture(65536);
    for (std::int16_t rowOrigin : {99, 100, 16412, 32767}) {
        std::fill(picture.begin(), picture.end(), 0);
        drawLandscape(rowOrigin, picture.data());
        int foreign = 0;
        for (std::uint8_t p : picture) foreign += p > 92;  // beyond the map's brightest colour
        EXPECT_EQ(foreign, 0) << "rowOrigin " << rowOrigin;
    }
    landscape.colourMap = nullptr;
    // A phase below 0 is the angle it stands for.
    struct Case {
        // The second number is the first brought into 0 to 359 by whole turns: -30000 + 84 * 360 =
        // 240, and 32767 - 91 * 360 = 7.
        std::int16_t phase, same;
    } cases[] = {{-1, 359}, {-360, 0}, {-30000, 240}, {-32768, 352}, {32767, 7}};
    for (auto c : cases) {
        computeLandscapeHeights(c.phase, 70);
        auto wrapped = landscape.grid;
        computeLandscapeHeights(c.same, 70);
        for (int n = 0; n < kGridSize; ++n)
            for (int i = 0; i < kGridSize; ++i)
                for (int k = 0; k < 4; ++k) ASSERT_EQ(wrapped[n][i].y[k], landscape.grid[n][i].y[k]) << c.phase;
    }
}

class Sparks : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Sparks are drawn only over black, so pixels left on the surface would hide them and
        // change the colours read back.
        std::fill(graphics::ScreenSurface, graphics::ScreenSurface + 64000, 0);
    }
};

TEST_F(Sparks, FrictionGravityAndDimming) {
    for (Spark& s : sparksAndLogo.sparks) s = {0, 0, 0, 0, 0};  // off in the corner, never drawn
    // Positions and speeds are in 64ths of a pixel: -192 is three pixels to the left a frame. The
    // spark moves before friction takes 1 off its speed, so the first frame still covers the full
    // 192.
    sparksAndLogo.sparks[0] = {310 * 64, 20 * 64, -192, 0, 31 * 64};
    std::vector<int> colours;
    for (int frame = 1; frame <= 200; ++frame) {
        stepSparks();
        const Spark& s = sparksAndLogo.sparks[0];
        if (frame == 1) {
            EXPECT_EQ(s.x, 310 * 64 - 192) << "three pixels in the first frame";
            EXPECT_EQ(s.vx, -191);
            EXPECT_EQ(s.vy, -1);
            EXPECT_EQ(s.y, 20 * 64) << "vy 0: it starts to fall at once";
        }
        if (frame == 192) {
            EXPECT_EQ(s.vx, 0);
        }
        int px = s.x / 64, py = s.y / 64;
        // Pixel px is drawn in column px - 1, so px 1 is the screen's left edge. After frame 1 the
        // spark is at px 307, column 306. Frames with the spark off the screen add no colour.
        if (px >= 1 && px <= 319 && py >= 1 && py <= 199) colours.push_back(graphics::ScreenSurface[320 * py + px - 1]);
    }
    ASSERT_GT(colours.size(), 110u);
    EXPECT_EQ(colours[0], 61);
    EXPECT_EQ(colours[109], 32);
    EXPECT_EQ(colours[110], 32) << "it stops dimming at 32";
    EXPECT_GT(colours[108], 32);
}

TEST_F(Sparks, ErasingSparesTheLogoAndDrawingSparesWhatIsNotBlack) {
    for (Spark& s : sparksAndLogo.sparks) s = {0, 0, 0, 0, 0};
    // The spark leaves column 49 of row 50 for column 50, so one step tests both rules: erasing at
    // the old place and drawing at the new one.
    sparksAndLogo.sparks[0] = {50 * 64, 50 * 64, 64, 0, 31 * 64};
    graphics::ScreenSurface[320 * 50 + 49] = 240;  // a logo pixel under the spark
    graphics::ScreenSurface[320 * 50 + 50] = 7;  // something where it goes
    stepSparks();
    EXPECT_EQ(graphics::ScreenSurface[320 * 50 + 49], 240);
    EXPECT_EQ(graphics::ScreenSurface[320 * 50 + 50], 7);
}

TEST(BouncingLogoSteps, FloorsAtRow160InFrame83AndEndsAfterFrame300) {
    BouncingLogo b;
    std::vector<int> rows;
    while (!b.done()) {
        // The row is read before the step, so rows[k] belongs to frame k + 1 and rows[82] is frame
        // 83.
        rows.push_back(b.row());
        b.advance();
    }
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[82], 160);
    EXPECT_EQ(rows[237], 163);
    EXPECT_EQ(rows[299], 43);
    // Frames 101 to 200 lie between the low points at frames 83 and 238, so the smallest row here
    // is the top of the rebound.
    int top = *std::min_element(rows.begin() + 100, rows.begin() + 200);
    EXPECT_EQ(top, 21);
    BouncingLogo slide;
    struct Case {
        int x, width;
    } cases[] = {{170, 136}, {171, 134}, {172, 134}, {173, 132}, {300, 6}};
    // These widths are 306 - x rounded down to an even number: 171 leaves 135, which becomes 134.
    for (auto c : cases) {
        slide.x = static_cast<std::int16_t>(c.x);
        EXPECT_EQ(slide.width(), c.width) << c.x;
    }
}

}  // namespace
