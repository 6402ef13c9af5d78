// The PCX loader on pictures made in the test: the header checks, the run
// decoding with runs carried across lines, and damaged files.
#include <gtest/gtest.h>

#include "graphics/pcx.h"
#include "platform/dos.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace graphics;

// A PCX file: header, the encoded bytes as given, the 0Ch marker and a palette.
std::string pcxFile(int xMin, int yMin, int xMax, int yMax, const std::string& data, int bits = 8, bool marker = true) {
    std::string h(128, '\0');
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = static_cast<char>(bits);
    auto word = [&](int at, int v) {
        h[at] = static_cast<char>(v & 0xFF), h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    word(4, xMin), word(6, yMin), word(8, xMax), word(10, yMax);
    for (int i = 16; i < 64; ++i) h[i] = static_cast<char>(0x55);  // a 16-colour palette nobody reads
    h[65] = 1;
    std::string palette(768, '\x33');
    return h + data + (marker ? "\x0C" : "\x0D") + palette;
}

// width x height pixels of one value, as runs of 63 and a rest.
std::string filled(int pixels, char value) {
    std::string out;
    for (; pixels >= 63; pixels -= 63) out += std::string("\xFF") + value;
    if (pixels) out += std::string(1, static_cast<char>(0xC0 + pixels)) + value;
    return out;
}

class Pcx : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        platform::dos::setWorkingDirectory(dir.path());
    }
    PcxPicture load(const std::string& bytes) {
        dir.write("pic.pcx", bytes);
        return loadPcx("PIC.PCX");
    }
    TempDir dir;
};

TEST_F(Pcx, PicturesUpTo65000PixelsWithEightBitsLoad) {
    struct Case {
        int width, height, bits;
        bool loads;
    } cases[] = {{320, 203, 8, true}, {320, 204, 8, false}, {320, 240, 8, false}, {320, 200, 4, false},
                 {580, 112, 8, true}, {581, 100, 8, false}, {1, 1, 8, true}};
    for (const Case& c : cases) {
        PcxPicture p = load(pcxFile(0, 0, c.width - 1, c.height - 1, filled(c.width * c.height, 9), c.bits));
        EXPECT_EQ(p.pixels != nullptr, c.loads) << c.width << "x" << c.height << " bits " << c.bits;
        if (p.pixels) {
            EXPECT_EQ(p.bytes(), std::uint32_t(c.width * c.height));
            EXPECT_EQ(p.pixels[p.bytes() - 1], 9);
        }
        std::int32_t before = platform::dos::freeMemory();
        freePcx(p);
        EXPECT_GE(platform::dos::freeMemory(), before);
    }
    // Width 0 (xMax one less than xMin) gives nothing either.
    EXPECT_EQ(load(pcxFile(5, 0, 4, 9, "")).pixels, nullptr);
}

TEST_F(Pcx, RunsAndSinglePixelsAndRunsThatCrossTheLineEnd) {
    // Two rows of 320: C5 07 (five 7s), C1 07 (one), 3F (one pixel 3Fh), C0 99
    // (a run of nothing), 309 pixels of 1 (x 7..315), then a run of 10 from
    // x 316 that carries 6 into the second row, and 314 pixels of 2.
    std::string data = "\xC5\x07\xC1\x07\x3F\xC0\x99" + filled(309, 1) + "\xCA\x22" + filled(314, 2);
    PcxPicture p = load(pcxFile(0, 0, 319, 1, data));
    ASSERT_NE(p.pixels, nullptr);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.pixels[x], 7) << x;
    EXPECT_EQ(p.pixels[5], 7);
    EXPECT_EQ(p.pixels[6], 0x3F);
    EXPECT_EQ(p.pixels[7], 1) << "C0h was a run of nothing and took its value byte";
    EXPECT_EQ(p.pixels[315], 1);
    for (int x = 316; x < 320; ++x) EXPECT_EQ(p.pixels[x], 0x22) << x;
    for (int x = 0; x < 6; ++x) EXPECT_EQ(p.pixels[320 + x], 0x22) << "carried: " << x;
    EXPECT_EQ(p.pixels[320 + 6], 2) << "the second line goes on at its seventh pixel";
    EXPECT_EQ(p.pixels[639], 2);
    freePcx(p);
}

TEST_F(Pcx, TheFirstRowAndColumnAreTheBlocksStartWhateverTheOffsets) {
    PcxPicture p = load(pcxFile(10, 20, 329, 21, "\x05" + filled(639, 6)));
    ASSERT_NE(p.pixels, nullptr);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.pixels[0], 5);
    EXPECT_EQ(p.pixels[1], 6);
    freePcx(p);
}

TEST_F(Pcx, DamagedFilesGiveNothingOrStaleBytesNeverACrash) {
    EXPECT_EQ(loadPcx("missing.pcx").pixels, nullptr);
    EXPECT_EQ(load("").pixels, nullptr);
    EXPECT_EQ(load(std::string(100, '\x08')).pixels, nullptr) << "shorter than its header";
    // Cut off inside its pixels: the picture comes back, decoded from what the buffer held.
    std::string whole = pcxFile(0, 0, 319, 199, filled(64000, 4));
    for (std::size_t cut : {129u, 400u, 1500u, 5000u}) {
        PcxPicture p = load(whole.substr(0, cut));
        ASSERT_NE(p.pixels, nullptr) << cut;
        freePcx(p);
    }
    // Without the 0Ch marker the pixels are read on from after the marker's place.
    PcxPicture unmarked = load(pcxFile(0, 0, 9, 0, filled(10, 4), 8, false));
    ASSERT_NE(unmarked.pixels, nullptr);
    EXPECT_NE(unmarked.pixels[0], 4);
    freePcx(unmarked);
}

TEST_F(Pcx, ABlockTheHeapCannotGiveIsRunTimeError203) {
    dir.write("pic.pcx", pcxFile(0, 0, 319, 199, filled(64000, 4)));
    platform::dos::resetHeap(60000);
    EXPECT_EQ(stopCode([] { loadPcx("pic.pcx"); }), 203);
}

}  // namespace
