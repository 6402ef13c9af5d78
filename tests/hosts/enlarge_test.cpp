// The picture enlarged into a host's pixels: drawing only the rows that
// changed must leave exactly what drawing the whole picture leaves, for any
// rows changed, at any size and in every scaling mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hosts/screen/enlarge.h"

namespace {

using hosts::screen::Enlarger;
using hosts::screen::ScaleMode;

constexpr hosts::screen::PixelFormat kRgba{0, 8, 16, 0xFF000000u};

platform::DisplayCapture randomPicture(std::mt19937& random) {
    platform::DisplayCapture c;
    c.mode = 0x13;
    for (auto& d : c.dac) d = static_cast<std::uint8_t>(random() % 64);
    c.picture.resize(64000);
    for (auto& p : c.picture) p = static_cast<std::uint8_t>(random());
    return c;
}

std::vector<std::uint32_t> wholeDraw(const platform::DisplayCapture& c, ScaleMode mode, int w, int h) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0x12345678u);
    Enlarger fresh;
    fresh.draw(c, nullptr, mode, {pixels.data(), w, w, h}, kRgba);
    return pixels;
}

// The output as the taps define it, pixel by pixel: the columns blend
// within a picture row first, then the rows blend two such.
std::vector<std::uint32_t> expectedDraw(const platform::DisplayCapture& c, ScaleMode mode, int w, int h) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, kRgba.map(0, 0, 0));
    const hosts::screen::Rect r = hosts::screen::pictureRect(mode, 320, 200, w, h);
    const std::vector<hosts::screen::Tap> columns = hosts::screen::axisTaps(mode, 320, r.w);
    const std::vector<hosts::screen::Tap> rows = hosts::screen::axisTaps(mode, 200, r.h);
    auto colour = [&](int sx, int sy) {
        const std::uint8_t* rgb = &c.dac[3 * c.picture[static_cast<std::size_t>(sy) * 320 + sx]];
        return kRgba.map(platform::dacLevel(rgb[0]), platform::dacLevel(rgb[1]), platform::dacLevel(rgb[2]));
    };
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const hosts::screen::Tap column = columns[x], row = rows[y];
            auto across = [&](int sy) {
                return hosts::screen::blendPixels(colour(column.a, sy), colour(column.b, sy), column.weightB);
            };
            pixels[static_cast<std::size_t>(r.y + y) * w + r.x + x] =
                hosts::screen::blendPixels(across(row.a), across(row.b), row.weightB);
        }
    return pixels;
}

TEST(Enlarger, EveryPixelIsItsTapsBlend) {
    struct Case {
        ScaleMode mode;
        int w, h;
    };
    const Case cases[] = {
        {ScaleMode::Sharp, 960, 720},  // whole steps across, blended rows
        {ScaleMode::Sharp, 1280, 960},  // whole steps both ways
        {ScaleMode::Sharp, 1170, 877},  // a phone's: blended both ways
        {ScaleMode::Sharp, 640, 480},   {ScaleMode::Sharp, 300, 240},  // smaller than the picture
        {ScaleMode::Square, 1000, 700}, {ScaleMode::Stretch, 700, 333},
    };
    std::mt19937 random(5);
    const platform::DisplayCapture picture = randomPicture(random);
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> pixels = wholeDraw(picture, c.mode, c.w, c.h);
        const std::vector<std::uint32_t> expected = expectedDraw(picture, c.mode, c.w, c.h);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) wrong += pixels[i] != expected[i];
        EXPECT_EQ(wrong, 0u) << c.w << "x" << c.h << " mode " << int(c.mode);
    }
}

TEST(Enlarger, DrawingTheChangedRowsLeavesWhatAWholeDrawLeaves) {
    struct Case {
        ScaleMode mode;
        int w, h;
        std::vector<int> rows;  // the picture rows changed
    };
    const Case cases[] = {
        {ScaleMode::Sharp, 960, 720, {5, 6, 7, 8, 9}},  // a run that starts on an odd row
        {ScaleMode::Sharp, 833, 624, {37, 38, 120, 121, 122, 199}},
        {ScaleMode::Sharp, 1024, 657, {0}},
        {ScaleMode::Sharp, 300, 240, {1, 2, 3, 101}},  // smaller than the picture
        {ScaleMode::Square, 1000, 700, {3, 4, 150}},
        {ScaleMode::Stretch, 700, 333, {9, 10, 11, 190}},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        platform::DisplayCapture before = randomPicture(random), after = before;
        for (int row : c.rows)
            for (int x = 0; x < 320; ++x) after.picture[static_cast<std::size_t>(row) * 320 + x] ^= 0x5A;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.w) * c.h);
        Enlarger enlarger;
        enlarger.draw(before, nullptr, c.mode, {pixels.data(), c.w, c.w, c.h}, kRgba);
        hosts::screen::Drawn drawn = enlarger.draw(after, &before, c.mode, {pixels.data(), c.w, c.w, c.h}, kRgba);
        EXPECT_FALSE(drawn.whole) << c.w << "x" << c.h;
        EXPECT_FALSE(drawn.rows.empty());
        EXPECT_TRUE(pixels == wholeDraw(after, c.mode, c.w, c.h)) << c.w << "x" << c.h << " mode " << int(c.mode);
        // Unchanged rows are neither drawn nor reported.
        int drawnRows = 0;
        for (const auto& r : drawn.rows) drawnRows += r.h;
        EXPECT_LT(drawnRows, c.h);
    }
}

TEST(Enlarger, ANewPaletteOrSizeDrawsEverythingBarsIncluded) {
    std::mt19937 random(11);
    platform::DisplayCapture before = randomPicture(random), after = before;
    after.dac[30] ^= 1;
    std::vector<std::uint32_t> pixels(1000 * 700, 0xDEADBEEFu);
    Enlarger enlarger;
    enlarger.draw(before, nullptr, ScaleMode::Sharp, {pixels.data(), 1000, 1000, 700}, kRgba);
    EXPECT_TRUE(enlarger.draw(after, &before, ScaleMode::Sharp, {pixels.data(), 1000, 1000, 700}, kRgba).whole);
    EXPECT_TRUE(pixels == wholeDraw(after, ScaleMode::Sharp, 1000, 700));
    EXPECT_EQ(pixels[0], kRgba.map(0, 0, 0)) << "the bars are black";
    // A smaller output of the same buffer: drawn whole again.
    EXPECT_TRUE(enlarger.draw(after, &after, ScaleMode::Sharp, {pixels.data(), 800, 800, 600}, kRgba).whole);
}

}  // namespace
