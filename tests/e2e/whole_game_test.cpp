// Whole games through plumpedal-headless: the title menu starts a game at a
// difficulty, the player holds Ctrl (jump after jump) and runs left and
// right in turns, the hi-score screen follows and the menu's Esc quits;
// frames are read back from dumps. The data folder holds the fonts only, so
// the music is silent and no module takes time to load.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr int kFirst = 1000, kStep = 100, kLast = 40000;

std::vector<std::uint8_t> font8x8() {
    std::ifstream in(PLUMPEDAL_DATA_DIR "/1.fnt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads back 8 x 8 text drawn in one colour at (x, y): each cell is the code
// whose glyph is exactly the cell's pixels of that colour.
std::string readText(const Dump& d, int x, int y, int cells, std::uint8_t colour) {
    static const std::vector<std::uint8_t> font = font8x8();
    std::string text;
    for (int k = 0; k < cells; ++k) {
        std::uint8_t rows[8];
        for (int r = 0; r < 8; ++r) {
            rows[r] = 0;
            for (int b = 0; b < 8; ++b)
                if (d.picture[(y + r) * 320 + x + 8 * k + b] == colour) rows[r] |= static_cast<std::uint8_t>(0x80 >> b);
        }
        char found = '?';
        for (int c = 0x20; c < 0x7F; ++c)
            if (std::equal(rows, rows + 8, font.begin() + c * 8)) {
                found = static_cast<char>(c);
                break;
            }
        text.push_back(found);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Frame {
    int retrace;
    Dump dump;
    std::string level, score;  // the status band's texts, in play
};

class WholeGame : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* font : {"1.fnt", "22.fnt"})
            std::filesystem::copy_file(std::filesystem::path(PLUMPEDAL_DATA_DIR) / font, data / font);
    }

    // Plays from the menu at `difficulty`; `extra` lines join the script.
    std::vector<Frame> play(int difficulty, const std::string& extra, RunResult& result) {
        std::ostringstream script;
        // The menu takes keys from its 91st frame on: Enter opens the difficulty menu.
        // A key during the start-up screen cuts the intro short (it has no song here).
        script << "575 tap Space\n700 tap Enter\n";
        for (int d = 1; d < difficulty; ++d) script << 700 + 20 * d << " tap Down\n";
        script << "760 tap Enter\n900 press LCtrl\n" << extra;
        for (int i = 0, t = 950; t < kLast; ++i, t += 400)
            script << t << " press " << (i % 2 ? "Left" : "Right") << "\n"
                   << t + 300 << " release " << (i % 2 ? "Left" : "Right") << "\n";
        // Enter ends a name prompt (or opens the difficulty menu), then Esc
        // ends the hi-score screen (or goes back), and Esc quits.
        script << kLast + 50 << " release LCtrl\n"
               << kLast + 100 << " tap Enter\n"
               << kLast + 200 << " tap Esc\n"
               << kLast + 300 << " tap Esc\n"
               << kLast + 400 << " tap Esc\n";
        data.write("play", script.str());
        std::vector<std::string> args{"--data", data.path().string(), "--script", (data / "play").string()};
        for (int n = kFirst; n <= kLast; n += kStep)
            args.insert(args.end(), {"--dump", std::to_string(n) + ":" + (out / std::to_string(n)).string()});
        result = runHeadless(args);
        std::vector<Frame> frames;
        for (int n = kFirst; n <= kLast; n += kStep) {
            if (!std::filesystem::exists(out / std::to_string(n))) break;
            Frame f{n, readDump(out / std::to_string(n)), {}, {}};
            if (f.dump.mode == 0x13) {
                f.level = readText(f.dump, 5, 1, 9, 10);
                f.score = readText(f.dump, 180, 1, 17, 10);
            }
            frames.push_back(std::move(f));
        }
        return frames;
    }

    TempDir data, out;
};

bool nightSky(const Dump& d) {
    int black = 0;
    for (int x = 200; x < 320; ++x) black += d.picture[320 * 24 + x] == 0;
    return black > 100;
}

TEST_F(WholeGame, FourLevelsDayThenNightWithTheJokeScreensBetween) {
    for (int difficulty : {1, 2, 3}) {
        RunResult r;
        std::vector<Frame> frames = play(difficulty, "", r);
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        std::vector<std::string> levels;
        std::map<std::string, bool> night;
        int jokeFrames = 0;
        for (const Frame& f : frames) {
            if (f.dump.mode == 0x03) continue;
            if (f.level.rfind("Level : ", 0) == 0) {
                if (levels.empty() || levels.back() != f.level) levels.push_back(f.level);
                night[f.level] = nightSky(f.dump);
                EXPECT_EQ(f.score.rfind("Score : ", 0), 0u) << f.retrace << ": " << f.score;
                EXPECT_TRUE(f.score.ends_with(" Kr")) << f.score;
            } else if (f.dump.picture[320 * 12 + 14] != 0) {
                ++jokeFrames;  // big words from (10, 10) on a black screen
            }
        }
        EXPECT_EQ(levels, (std::vector<std::string>{"Level : 1", "Level : 2", "Level : 3", "Level : 4"}))
            << "difficulty " << difficulty;
        EXPECT_FALSE(night["Level : 1"]);
        EXPECT_FALSE(night["Level : 2"]);
        EXPECT_TRUE(night["Level : 3"]);
        EXPECT_TRUE(night["Level : 4"]);
        EXPECT_GE(jokeFrames, 3);
        // The hi-score screen that follows the game writes the table.
        ASSERT_TRUE(std::filesystem::exists(data / "Snurrbas.hi"));
        EXPECT_EQ(std::filesystem::file_size(data / "Snurrbas.hi"), 432u);
        std::filesystem::remove(data / "Snurrbas.hi");
    }
}

TEST_F(WholeGame, EscInLevelTwoEndsTheGameWithoutAJokeScreen) {
    // Level 2 runs from about retrace 5,900 at difficulty 1 on the default clock.
    RunResult r;
    std::vector<Frame> frames = play(1, "6000 tap Esc\n", r);
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    bool sawLevel2 = false, sawLaterLevel = false, jokeAfter = false;
    for (const Frame& f : frames) {
        if (f.level == "Level : 2" && f.retrace < 6000) sawLevel2 = true;
        if (f.retrace <= 6000) continue;
        if (f.dump.mode == 0x13 && f.level.rfind("Level", 0) != 0 && f.dump.picture[320 * 12 + 14] != 0)
            jokeAfter = true;
        if (f.level == "Level : 3") sawLaterLevel = true;
    }
    EXPECT_TRUE(sawLevel2);
    EXPECT_FALSE(sawLaterLevel);
    EXPECT_FALSE(jokeAfter);
    EXPECT_TRUE(std::filesystem::exists(data / "Snurrbas.hi")) << "the hi-score screen follows";
}

TEST_F(WholeGame, AnIdleGameOnLameStaysInDebtPastTheEndOfTheScoresRange) {
    // Thirty Kr a hop, a hop every 62 ticks: about 1,150 hops, 34,000 Kr,
    // by retrace 100,000. The score stops at -32,768 and the result beats
    // nobody, so the table stays as it was made.
    std::ostringstream script;
    script << "575 tap Space\n700 tap Enter\n720 tap Down\n740 tap Down\n760 tap Enter\n"
           << "100500 tap Esc\n101500 tap Enter\n101700 tap Esc\n101900 tap Esc\n";
    data.write("idle", script.str());
    RunResult r = runHeadless({"--data", data.path().string(), "--script", (data / "idle").string(), "--dump",
                               "50000:" + (out / "half").string(), "--dump", "100400:" + (out / "late").string()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    Dump half = readDump(out / "half"), late = readDump(out / "late");
    EXPECT_EQ(readText(half, 5, 1, 9, 10), "Level : 1");
    std::string halfScore = readText(half, 180, 1, 17, 10);
    ASSERT_EQ(halfScore.rfind("Score : -", 0), 0u) << halfScore;
    EXPECT_GT(std::stoi(halfScore.substr(8)), -32768) << "still on its way down at retrace 50,000";
    EXPECT_EQ(readText(late, 180, 1, 17, 10), "Score : -32768 Kr");
    std::string table = readFileBytes(data / "Snurrbas.hi");
    ASSERT_EQ(table.size(), 432u);
    for (int rank = 0; rank < 9; ++rank) {
        auto at = [&](int i) { return static_cast<std::uint8_t>(table[44 * rank + i]); };
        EXPECT_EQ(static_cast<std::int16_t>(at(41) | at(42) << 8), 200) << "rank " << rank + 1;
    }
}

}  // namespace
