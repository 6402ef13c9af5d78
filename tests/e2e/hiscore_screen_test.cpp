// The hi-score screen through plumpedal-headless: the table read back from
// the picture in the "22.fnt" glyphs, the starfield around it, and the red
// that follows the music's first channel.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/headless_run.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

// Reads 8 x 16 text at (x, y): a cell's set pixels are those in colours 8..14.
std::string readRow(const Dump& d, int x, int y, int cells) {
    static const std::string font = readFileBytes(kData / "22.fnt");
    std::string text;
    for (int k = 0; k < cells; ++k) {
        std::uint8_t rows[16];
        for (int r = 0; r < 16; ++r) {
            rows[r] = 0;
            for (int b = 0; b < 8; ++b) {
                std::uint8_t p = d.picture[(y + r) * 320 + x + 8 * k + b];
                if (p >= 8 && p <= 14) rows[r] |= static_cast<std::uint8_t>(0x80 >> b);
            }
        }
        char found = '?';
        for (int c = 0x20; c < 0x7F; ++c)
            if (std::equal(rows, rows + 16, reinterpret_cast<const std::uint8_t*>(font.data()) + 16 * c)) {
                found = static_cast<char>(c);
                break;
            }
        text.push_back(found);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class HiScoreScreen : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"1.fnt", "22.fnt"}) std::filesystem::copy_file(kData / f, data / f);
    }
    // Into a game at once, Esc ends it, and the hi-score screen runs until `until`.
    RunResult run(const std::vector<int>& dumps, int until) {
        // A key during the start-up screen cuts the intro short (it has no song here).
        data.write("keys", "575 tap Space\n700 tap Enter\n720 tap Enter\n1000 tap Esc\n");
        std::vector<std::string> args{"--data",  data.path().string(), "--script", (data / "keys").string(),
                                      "--until", std::to_string(until)};
        for (int n : dumps)
            args.insert(args.end(), {"--dump", std::to_string(n) + ":" + (data / std::to_string(n)).string()});
        return runHeadless(args);
    }
    Dump at(int n) { return readDump(data / std::to_string(n)); }
    TempDir data;
};

TEST_F(HiScoreScreen, ShowsTheTableAmongStarsThatNeverTouchTheText) {
    // A table whose first name has 40 characters: only 20 show.
    std::vector<HiScoreRank> ranks;
    for (int r = 0; r < 10; ++r)
        ranks.push_back({r == 0 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd" : "Row" + std::to_string(r + 1),
                         static_cast<std::int16_t>(r == 9 ? -7 : 1000 - 10 * r), static_cast<std::uint8_t>(1 + r % 3)});
    data.write("Snurrbas.hi", hiScoreFile(ranks));
    RunResult r = run({1600, 1900, 2400}, 2500);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    for (int n : {1900, 2400}) {
        Dump d = at(n);
        ASSERT_EQ(d.mode, 0x13);
        EXPECT_EQ(readRow(d, 5, 2, 37), " Name                  Score    Level") << n;
        EXPECT_EQ(readRow(d, 5, 34, 20), "ABCDEFGHIJKLMNOPQRST") << n;
        EXPECT_EQ(readRow(d, 190, 34, 5), "1000");
        EXPECT_EQ(readRow(d, 5, 16 * 5 + 18, 5), "Row5");
        EXPECT_EQ(readRow(d, 190, 16 * 5 + 18, 4), "960");
        EXPECT_EQ(readRow(d, 280, 16 * 5 + 18, 1), "2");
        EXPECT_EQ(readRow(d, 190, 16 * 10 + 18, 3), "0") << "the tenth score is not in the file";
        int stars = 0;
        for (std::uint8_t p : d.picture) stars += p >= 145 && p <= 195;
        EXPECT_GT(stars, 100) << "the starfield";
        EXPECT_EQ(d.dac[3 * 10 + 1], 63) << "colour 10 is green";
    }
    // Rows drawn again change their colours, not their glyphs.
    EXPECT_NE(at(1900).picture, at(2400).picture);
}

TEST_F(HiScoreScreen, TheDefaultTableAndTheRedFlashOfTheFirstChannel) {
    std::filesystem::copy_file(kData / "banana.mod", data / "banana.mod");
    std::vector<int> dumps;
    for (int n = 2000; n < 2100; n += 3) dumps.push_back(n);
    RunResult r = run(dumps, 2100);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readRow(at(2000), 5, 34, 8), "Knurrvik");
    EXPECT_EQ(readRow(at(2000), 190, 34, 3), "200");
    EXPECT_EQ(readRow(at(2000), 280, 16 * 10 + 18, 1), "0");
    int lowest = 64, highest = -1;
    for (int n : dumps) {
        Dump d = at(n);
        EXPECT_EQ(d.dac[3 * 12 + 1], 0);
        EXPECT_EQ(d.dac[3 * 12 + 2], 0);
        lowest = std::min<int>(lowest, d.dac[3 * 12]);
        highest = std::max<int>(highest, d.dac[3 * 12]);
    }
    EXPECT_GE(highest, 40) << "the hits flash red";
    EXPECT_LE(lowest, 20) << "and fade between them";
    EXPECT_EQ(std::filesystem::file_size(data / "Snurrbas.hi"), 432u);
}

}  // namespace
