/*
 * Exercises palette loading, saving and fading through the DAC of the emulated video card, writing
 * entries and reading them back. Components have six bits, 0 to 63, and a Palette holds three
 * bytes per entry, so entry n starts at byte 3 * n. Loading, saving and blacking out leave entry 0
 * alone, which is why several checks start at entry 1 or byte 3.
 */
#include "graphics/palette.h"

#include "platform/vga.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace graphics;

class PaletteTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        platform::vga::setVideoMode(platform::vga::kGraphicsMode);
    }
    static Palette filled(std::uint8_t value) {
        Palette p;
        p.fill(value);
        return p;
    }
};

TEST_F(PaletteTest, DacKeepsTheLowSixBitsAndReadsBack) {
    setDacEntry(10, 64, 63, 65);
    Rgb c = getDacEntry(10);
    EXPECT_EQ(c.red, 0);  // 64 shows as 0
    EXPECT_EQ(c.green, 63);
    EXPECT_EQ(c.blue, 1);
}

TEST_F(PaletteTest, LoadAndSaveNeverTouchEntryZero) {
    setDacEntry(0, 1, 2, 3);
    loadPalette(filled(40));
    Rgb zero = getDacEntry(0);
    EXPECT_EQ(zero.red, 1);
    EXPECT_EQ(zero.blue, 3);
    EXPECT_EQ(getDacEntry(255).green, 40);
    // The 7s are a marker: bytes 0 to 2 must keep them, while everything checked from byte 3 on
    // must come from the DAC.
    Palette saved = filled(7);
    savePalette(saved);
    EXPECT_EQ(saved[0], 7);
    EXPECT_EQ(saved[2], 7);
    EXPECT_EQ(saved[3], 40);
    EXPECT_EQ(saved[767], 40);
    blackOutPalette();
    EXPECT_EQ(getDacEntry(0).red, 1);
    EXPECT_EQ(getDacEntry(1).red, 0);
}

TEST_F(PaletteTest, FadeTowardsStepsUpStopsAtTargetAndDropsAtOnce) {
    struct Case {
        std::uint8_t start, target, step, after;
    } cases[] = {
        {10, 20, 0, 10},  // step 0: below stays
        {30, 20, 0, 20},  // step 0: above still drops to the target
        {60, 63, 5, 63},  // overshoot stops exactly at the target
        {10, 20, 3, 13}, {20, 20, 4, 20}, {63, 0, 1, 0},
    };
    for (const auto& c : cases) {
        setDacEntry(5, c.start, c.start, c.start);
        fadeTowards(filled(c.target), 5, 5, c.step);
        // The int casts make the message show numbers, since a std::uint8_t would print as a
        // character.
        EXPECT_EQ(getDacEntry(5).red, c.after) << int(c.start) << "->" << int(c.target) << " step " << int(c.step);
    }
}

// Subtracting first and clamping later would go wrong here: 2 - 3 in eight bits is 255, whose low
// six bits are 63, a flash of full brightness instead of black.
TEST_F(PaletteTest, FadeDownNeverWrapsBelowBlack) {
    struct Case {
        std::uint8_t start, step, after;
    } cases[] = {{2, 3, 0}, {0, 3, 0}, {63, 3, 60}, {3, 3, 0}, {63, 63, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        setDacEntry(7, c.start, c.start, c.start);
        fadeDown(7, 7, c.step);
        EXPECT_EQ(getDacEntry(7).blue, c.after) << int(c.start) << " step " << int(c.step);
    }
}

TEST_F(PaletteTest, FadesTouchOnlyTheirRange) {
    loadPalette(filled(30));
    fadeDown(1, 96, 10);
    EXPECT_EQ(getDacEntry(96).red, 20);
    EXPECT_EQ(getDacEntry(97).red, 30);
    // Both ends of a range are included. Entries 239 to 254 lie outside the first fade, so they
    // rise from 30 to 35.
    fadeTowards(filled(63), 239, 254, 5);
    EXPECT_EQ(getDacEntry(238).red, 30);
    EXPECT_EQ(getDacEntry(239).red, 35);
    EXPECT_EQ(getDacEntry(255).red, 30);
}

TEST_F(PaletteTest, FadeToBlackTakesSixtyThreeRetraces) {
    loadPalette(filled(63));
    // Waiting first puts the start of the count on a retrace. From level 63, one level per retrace
    // then needs 63 of them.
    graphics::waitRetrace();
    std::uint64_t start = platform::retraceAt(now());
    fadeToBlack();
    EXPECT_EQ(platform::retraceAt(now()) - start, 63u);
    for (int i = 1; i < 256; ++i) EXPECT_EQ(getDacEntry(static_cast<std::uint8_t>(i)).green, 0) << i;
}

}  // namespace
