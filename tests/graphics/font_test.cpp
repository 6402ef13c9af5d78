/*
 * Checks how the two global font tables are filled, from files and from the BIOS glyphs, and that
 * the glyph sets themselves are complete. The loading tests work in a temporary directory with
 * made-up files, while the coverage test reads the project's real font files straight into vectors
 * and leaves the global tables alone. A font file holds 255 glyphs, codes 0 to 254, which gives
 * 255 * 8 = 2040 and 255 * 16 = 4080 bytes.
 */
#include "graphics/font.h"

#include <fstream>
#include <iterator>

#include "platform/bios_font.h"
#include "platform/cp865.h"
#include "platform/dos.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace graphics;
namespace dos = platform::dos;

class FontFileTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        dos::setWorkingDirectory(dir.path());
        // The tables are globals that outlive a test, so they are cleared here; otherwise the
        // checks for zero bytes past the last loaded glyph could see leftovers.
        Font8x8.fill(0);
        Font8x16.fill(0);
    }
    TempDir dir;
};

TEST_F(FontFileTest, MissingShortAndLongFiles) {
    EXPECT_EQ(stopCode([] { loadFont8x8("1.fnt"); }), 2);
    EXPECT_EQ(stopCode([] { loadFont8x16("22.fnt"); }), 2);
    dir.write("1.fnt", std::string(2039, '\x55'));
    dir.write("22.fnt", std::string(4079, '\x55'));
    EXPECT_EQ(stopCode([] { loadFont8x8("1.fnt"); }), 100);
    EXPECT_EQ(stopCode([] { loadFont8x16("22.fnt"); }), 100);
    // The surplus uses another value than the glyphs, so a loader that read too far would show up
    // at byte 2040.
    dir.write("1.fnt", std::string(2040, '\x55') + std::string(100, '\x77'));
    dir.write("22.fnt", std::string(4080, '\x66') + "extra");
    EXPECT_EQ(stopCode([] { loadFont8x8("1.fnt"); }), 0);
    EXPECT_EQ(stopCode([] { loadFont8x16("22.fnt"); }), 0);
    EXPECT_EQ(Font8x8[2039], 0x55);
    EXPECT_EQ(Font8x8[2040], 0);  // slot 255 stays empty
    EXPECT_EQ(Font8x16[4079], 0x66);
    EXPECT_EQ(Font8x16[4080], 0);
}

TEST_F(FontFileTest, BiosCopyFillsSlotsUpTo254) {
    copyBiosFont();
    EXPECT_TRUE(std::equal(Font8x16.begin(), Font8x16.begin() + kFont8x16Bytes, platform::kBiosFont8x16.begin()));
    EXPECT_TRUE(std::all_of(Font8x16.begin() + kFont8x16Bytes, Font8x16.end(), [](auto b) { return b == 0; }));
}

// The project's own glyph sets give every code the screens draw a glyph.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    // A file that can't be opened gives an empty vector, which the size checks below catch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Glyphs lie one after another: code 65 at height 16 covers bytes 1040 to 1055.
bool drawn(const std::uint8_t* table, int height, int code) {
    return std::any_of(table + code * height, table + (code + 1) * height, [](auto b) { return b != 0; });
}

TEST(ProjectFonts, CoverPrintableAsciiNordicLettersLineAndBullet) {
    std::vector<std::uint8_t> one = readBytes(PLUMPEDAL_DATA_DIR "/1.fnt");
    std::vector<std::uint8_t> twentyTwo = readBytes(PLUMPEDAL_DATA_DIR "/22.fnt");
    // These must be ASSERTs, because the loops below index the vectors up to the end of glyph 254
    // without a check of their own.
    ASSERT_EQ(one.size(), 2040u);
    ASSERT_EQ(twentyTwo.size(), 4080u);
    struct Set {
        const char* name;
        const std::uint8_t* table;
        int height;
    } sets[] = {{"BIOS 8x16", platform::kBiosFont8x16.data(), 16},
                {"BIOS 8x8", platform::kBiosFont8x8.data(), 8},
                {"1.fnt", one.data(), 8},
                {"22.fnt", twentyTwo.data(), 16}};
    std::string needed;
    for (int c = 0x21; c <= 0x7E; ++c) needed.push_back(static_cast<char>(c));
    needed += platform::cp865("æÆøØåÅ─│┌┐└┘├┤┬┴┼∙").view();
    for (const auto& set : sets) {
        // The cast matters where char is signed: æ is 91h and would otherwise index before the
        // table.
        for (char c : needed)
            EXPECT_TRUE(drawn(set.table, set.height, static_cast<std::uint8_t>(c)))
                << set.name << " lacks " << platform::cp865ToUtf8(std::string(1, c));
        EXPECT_FALSE(drawn(set.table, set.height, ' ')) << set.name;
    }
    // Only the BIOS tables are asked about code 255, since the font files end at 254.
    EXPECT_FALSE(drawn(platform::kBiosFont8x16.data(), 16, 255));
    EXPECT_FALSE(drawn(platform::kBiosFont8x8.data(), 8, 255));
}

}  // namespace
