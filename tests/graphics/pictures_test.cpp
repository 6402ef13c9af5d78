// The pictures the program carries: their preparation, and checks of the
// art against what the game relies on.
#include "graphics/pictures.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace graphics;

// Reads a pixel at its place in the stored layout, behind header and palette. This holds only
// until preparePictures moves the pixels to the front of the block, so a test that prepares the
// pictures must put them back.
std::uint8_t stored(const EmbeddedPicture& p, int x, int y) { return p.block[kPicturePixelsAt + 320 * y + x]; }

// Gathers the distinct palette indices a picture uses, 0 included. Each call scans the whole
// picture.
std::set<int> storedColours(const EmbeddedPicture& p) {
    std::set<int> colours;
    for (std::size_t i = 0; i < kPictureBytes; ++i) colours.insert(p.block[kPicturePixelsAt + i]);
    return colours;
}

TEST(StoredPictures, HaveTheRix3Header) {
    for (const EmbeddedPicture* p : {&TitlePicture, &DayPicture, &NightPicture, &SpriteSheet}) {
        EXPECT_EQ(std::string(p->block.begin(), p->block.begin() + 4), "RIX3");
        // Width and height are stored low byte first: 320 is 40h, 01h, and 40h + 1 * 256 gives 320
        // again.
        EXPECT_EQ(p->block[4] | (p->block[5] << 8), 320);
        EXPECT_EQ(p->block[6] | (p->block[7] << 8), 200);
        EXPECT_EQ(p->block[8], 0xAF);
        EXPECT_EQ(p->block[9], 0);
        for (std::size_t i = kPictureBlockBytes - 6; i < p->block.size(); ++i) EXPECT_EQ(p->block[i], 0);
        // The DAC keeps six bits, so a component of 64 would show as 0 instead of slightly
        // brighter than 63.
        for (std::size_t i = kPicturePaletteAt; i < kPicturePixelsAt; ++i) EXPECT_LE(p->block[i], 63);
    }
}

// preparePictures changes the global pictures in place, so the test first copies all four,
// compares the results with the copies and finally restores the originals. TitlePicture must stay
// first in the list, because saved[0] is taken as the title below.
TEST(StoredPictures, PreparationMovesThePixelsAndShiftsTheTitle) {
    struct Saved {
        EmbeddedPicture* picture;
        std::unique_ptr<EmbeddedPicture> copy;
    };
    std::vector<Saved> saved;
    for (EmbeddedPicture* p : {&TitlePicture, &DayPicture, &NightPicture, &SpriteSheet})
        saved.push_back({p, std::make_unique<EmbeddedPicture>(*p)});

    preparePictures();
    for (const auto& s : saved) {
        // The title's pixels change value as well as place, so they get their own check below.
        if (s.picture == &TitlePicture) continue;
        EXPECT_EQ(s.picture->block[0], stored(*s.copy, 0, 0));
        // The last pixel is at 320 * 199 + 319 = 63999 once the pixels start at byte 0.
        EXPECT_EQ(s.picture->block[63999], stored(*s.copy, 319, 199));
        EXPECT_EQ(s.picture->block[12345], s.copy->block[kPicturePixelsAt + 12345]);
    }
    const EmbeddedPicture& title = *saved[0].copy;
    std::set<int> after;
    bool saw224 = false, saw238 = false;
    for (std::size_t i = 0; i < kPictureBytes; ++i) {
        std::uint8_t before = title.block[kPicturePixelsAt + i], now = TitlePicture.block[i];
        after.insert(now);
        // Colour 0 stays 0 and the others move down by 63, so 224 to 238 become 161 to 175.
        // Without the exception, empty pixels would turn into 193, which is -63 in eight bits.
        EXPECT_EQ(now, before ? before - 63 : 0) << i;
        saw224 |= before == 224;
        saw238 |= before == 238;
    }
    EXPECT_TRUE(saw224 && saw238) << "the title should use its brightest and darkest shades";
    for (int c : after) EXPECT_TRUE(c == 0 || (c >= 161 && c <= 175)) << c;

    // The other tests read the stored layout, so leaving the prepared blocks in place would make
    // their results depend on test order. The checks above are EXPECTs, which don't leave the
    // function, so a failed one still gets here.
    for (auto& s : saved) *s.picture = *s.copy;
}

// The limits are on palette indices, not on shades. The title's 224 to 238 lie above everything
// the two backgrounds may use, and the sheet may use 255 besides 0 to 143.
TEST(StoredPictures, UseOnlyTheirColourRanges) {
    for (int c : storedColours(TitlePicture)) EXPECT_TRUE(c == 0 || (c >= 224 && c <= 238)) << c;
    for (int c : storedColours(DayPicture)) EXPECT_TRUE(c >= 2 && c <= 207) << c;
    for (int c : storedColours(NightPicture)) EXPECT_LE(c, 223) << c;
    for (int c : storedColours(SpriteSheet)) EXPECT_TRUE(c <= 143 || c == 255) << c;
    // Colour 30 becomes dark purple in play and 12 plain red: the backgrounds leave both alone.
    for (const EmbeddedPicture* p : {&DayPicture, &NightPicture}) {
        EXPECT_FALSE(storedColours(*p).count(30));
        EXPECT_FALSE(storedColours(*p).count(12));
    }
}

TEST(StoredPictures, TitleStaysInsideItsArea) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (stored(TitlePicture, x, y)) {
                EXPECT_TRUE(y >= 1 && y <= 86 && x >= 25 && x <= 281) << x << "," << y;
            }
}

// The name and the subtitle's two lines are three bands of rows with empty
// rows between them (no letter's foot hangs into the line below), and all end
// above row 56, where the menu's cursor face and then its words start.
TEST(StoredPictures, TitleNameAndBothSubtitleLinesStandApart) {
    // Each pair is the first and last row of a band. A used row extends the last band if that
    // ended one row above, else it opens a new one: used rows 5, 6, 7 and 9 give {5, 7} and {9,
    // 9}. A letter hanging into the next line would therefore merge two bands and lower the count.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < 200; ++y) {
        bool used = false;
        for (int x = 0; x < 320; ++x) used |= stored(TitlePicture, x, y) != 0;
        if (!used) continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.push_back({y, y});
    }
    // An ASSERT, because the checks below index bands 0 to 2.
    ASSERT_EQ(bands.size(), 3u) << "the name and two subtitle lines, apart";
    for (int line : {1, 2}) {
        int rows = bands[line].second - bands[line].first + 1;
        EXPECT_TRUE(rows >= 6 && rows <= 9) << "subtitle line " << line << " is " << rows << " rows";
    }
    // The difference is one less than the number of rows, so the name needs at least 26 rows.
    EXPECT_GT(bands[0].second - bands[0].first, 24) << "the name in large letters";
    EXPECT_LE(bands[2].second, 55);
}

// Above the hills, between the lamps' glow, the night sky holds the moon and
// stars and nothing else.
TEST(StoredPictures, NightSkyHoldsOnlyTheMoonAndStars) {
    const std::set<int> sky{0, 7, 8, 15, 201, 202, 203};
    for (int y = 0; y < 60; ++y)
        for (int x = 140; x < 220; ++x) EXPECT_TRUE(sky.count(stored(NightPicture, x, y))) << x << "," << y;
}

TEST(StoredPictures, DayAndNightPalettesDifferOnlyInEntry254) {
    for (std::size_t i = 0; i < 768; ++i) {
        std::uint8_t d = DayPicture.block[kPicturePaletteAt + i], n = NightPicture.block[kPicturePaletteAt + i];
        // Three bytes make an entry, so i / 3 is its number; entry 254 covers bytes 762 to 764.
        if (i / 3 == 254) continue;
        EXPECT_EQ(d, n) << "entry " << i / 3;
    }
    // Entry 254 must really differ, but a difference in one of its three components is enough.
    EXPECT_NE(std::vector<int>(DayPicture.block.begin() + 10 + 762, DayPicture.block.begin() + 10 + 765),
              std::vector<int>(NightPicture.block.begin() + 10 + 762, NightPicture.block.begin() + 10 + 765));
}

// Sum of the three components, 0 to 189 for six-bit values.
int brightness(const EmbeddedPicture& p, int colour) {
    const std::uint8_t* rgb = &p.block[kPicturePaletteAt + 3 * colour];
    return rgb[0] + rgb[1] + rgb[2];
}

// Rows 114 to 124 must be grey, meaning that the largest and smallest component differ by at most
// 6. Row 115 is the edge line and must have a single colour index over its whole width, taken from
// column 0.
TEST(StoredPictures, BothBackgroundsHaveTheGreyRoadWithItsLightEdge) {
    for (const EmbeddedPicture* p : {&DayPicture, &NightPicture}) {
        std::uint8_t edge = stored(*p, 0, 115);
        double road = 0;
        for (int y = 114; y <= 124; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint8_t* rgb = &p->block[kPicturePaletteAt + 3 * stored(*p, x, y)];
                EXPECT_LE(std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}), 6)
                    << "road pixel not grey at " << x << "," << y;
                if (y == 115) {
                    EXPECT_EQ(stored(*p, x, y), edge) << x;
                }
                if (y > 115) road += brightness(*p, stored(*p, x, y));
            }
        // Only rows 116 to 124 enter the sum, hence 9 * 320 pixels. With an average road
        // brightness of 60, the edge needs at least 73.
        EXPECT_GT(brightness(*p, edge), road / (9 * 320) + 12) << "the edge line should be light";
    }
}

// The sheet's map: every region the game copies.
struct Region {
    // A region covers x to x + w - 1 and y to y + h - 1, so neighbours can share a border value
    // without overlapping.
    int x, y, w, h;
};

// Several tests depend on this list, so art added to the sheet needs an entry here or it counts as
// a stray pixel. New regions of height 20 are also taken for objects that must reach their tile's
// foot.
std::vector<Region> sheetMap() {
    std::vector<Region> map;
    for (int x = 0; x < 100; x += 20) map.push_back({x, 0, 20, 20});  // faces
    map.push_back({100, 0, 40, 20});  // trucks
    map.push_back({140, 0, 40, 20});
    for (int x = 0; x < 100; x += 20) map.push_back({x, 20, 20, 20});  // sheep, heads
    map.push_back({0, 40, 40, 20});  // cars
    map.push_back({40, 40, 40, 20});
    for (int y : {80, 100, 120})
        for (int x : {40, 60, 80}) map.push_back({x, y, 20, 20});  // ducks, snakes, figures
    for (int i = 1; i <= 5; ++i) {
        // The plain words take rows 0 to 84 and the highlighted ones rows 85 to 169. A highlighted
        // word's region starts 4 pixels further left and ends 8 further right.
        map.push_back({186, 17 * (i - 1), 92, 17});  // words
        map.push_back({182, 17 * (i + 4), 104, 17});  // highlighted words
    }
    map.push_back({0, 171, 82, 19});  // Lamest, Lamer, Lame
    map.push_back({82, 171, 76, 19});
    map.push_back({158, 171, 62, 19});
    return map;
}

// Checks the map both ways: no listed region may be nearly empty, and no drawn pixel may lie
// outside the list. Colour 0 counts as empty.
TEST(StoredPictures, EverySheetRegionIsDrawnAndNothingLiesOutsideThem) {
    std::vector<Region> map = sheetMap();
    for (const Region& r : map) {
        int drawn = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) drawn += stored(SpriteSheet, x, y) != 0;
        // More than an eighth must be drawn; for a 20 x 20 tile that is at least 51 of 400 pixels.
        EXPECT_GT(drawn, r.w * r.h / 8) << "region at " << r.x << "," << r.y << " is (nearly) empty";
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (!stored(SpriteSheet, x, y)) continue;
            bool inside = false;
            for (const Region& r : map) inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            EXPECT_TRUE(inside) << "pixel outside every region at " << x << "," << y;
        }
}

// The rows and columns repeat the word regions of sheetMap, so a move of the words must be made in
// both places. Colour 0 makes the inner conditions false, which exempts the background from the
// ramps.
TEST(StoredPictures, MenuWordsUseTheirRamps) {
    for (int i = 1; i <= 5; ++i) {
        for (int y = 17 * (i - 1); y < 17 * i; ++y)
            for (int x = 186; x < 278; ++x)
                if (int c = stored(SpriteSheet, x, y)) {
                    EXPECT_TRUE(c >= 112 && c <= 143) << x << "," << y;
                }
        for (int y = 17 * (i + 4); y < 17 * (i + 5); ++y)
            for (int x = 182; x < 286; ++x)
                if (int c = stored(SpriteSheet, x, y)) {
                    EXPECT_TRUE(c >= 88 && c <= 111) << x << "," << y;
                }
    }
}

TEST(StoredPictures, ObjectsStandOnTheirTilesBottomRows) {
    // Faces, animals and vehicles reach the tile's last two rows (they are
    // drawn with their top row at 160 and should touch the grass at 179).
    for (const Region& r : sheetMap()) {
        // The height test leaves out the words (17) and the rating labels (19). The second
        // condition skips the tiles at x 60 and 80 of the second row, while the three sheep before
        // them are still checked.
        if (r.h != 20 || (r.y == 20 && r.x >= 60)) continue;  // the flying heads float
        bool touches = false;
        for (int y = r.y + 18; y < r.y + 20; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) touches |= stored(SpriteSheet, x, y) != 0;
        EXPECT_TRUE(touches) << "object at " << r.x << "," << r.y << " floats above its tile's foot";
    }
}

}  // namespace
