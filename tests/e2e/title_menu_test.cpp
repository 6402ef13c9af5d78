// The title menu through plumpedal-headless: which entry is selected (read
// back by matching the sprite sheet's strips in the picture), the
// difficulty menu, the greetings page, and the way out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "graphics/pictures.h"
#include "tests/support/headless_run.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"

namespace {

const graphics::EmbeddedPicture& sheet() {
    static bool prepared = [] {
        graphics::preparePictures();
        return true;
    }();
    (void)prepared;
    return graphics::SpriteSheet;
}

// True when the sheet's strip (sx, sy, w x h) shows at (x, y) wherever it is not 0.
bool showsStrip(const Dump& d, int sx, int sy, int w, int h, int x, int y) {
    if (d.mode != 0x13) return false;
    int lit = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            std::uint8_t want = sheet().block[(sy + r) * 320 + sx + c];
            if (!want) continue;
            ++lit;
            if (d.picture[(y + r) * 320 + x + c] != want) return false;
        }
    return lit > 0;
}

// The main menu's selected entry (1..5), or 0 when none shows.
int selectedEntry(const Dump& d) {
    for (int k = 1; k <= 5; ++k)
        if (showsStrip(d, 182, 17 * (k + 4), 104, 17, 120, 17 * k + 42)) return k;
    return 0;
}

bool difficultyMenuShows(const Dump& d) { return showsStrip(d, 0, 171, 82, 19, 120, 80); }

// Without the song the intro waits for a key: one during the start-up screen
// cuts it short at its first frame.
const std::string kSkipIntro = "575 tap Space\n";

class TitleMenu : public ::testing::Test {
protected:
    // Fonts only: the music is silent and the menu is up from about retrace 580;
    // it reads keys from its 91st frame, about retrace 670.
    void SetUp() override {
        for (const char* font : {"1.fnt", "22.fnt"})
            std::filesystem::copy_file(std::filesystem::path(PLUMPEDAL_DATA_DIR) / font, data / font);
    }
    RunResult run(const std::string& script, const std::vector<std::string>& captures, int until = 1500) {
        data.write("keys", kSkipIntro + script);
        std::vector<std::string> args{"--data",  data.path().string(), "--script", (data / "keys").string(),
                                      "--until", std::to_string(until)};
        for (const std::string& c : captures) args.insert(args.end(), {"--dump", c + ":" + (data / c).string()});
        return runHeadless(args);
    }
    Dump at(const std::string& retrace) { return readDump(data / retrace); }
    TempDir data;
};

TEST_F(TitleMenu, ArrowsMoveTheSelectionWithWrapAroundAndEarlyKeysWait) {
    struct Case {
        const char* script;
        int selected;
    } cases[] = {
        {"", 1},
        {"620 tap Down\n630 tap Down\n", 3},  // pressed during the fade-in, read from frame 91 on
        {"700 tap Up\n", 5},
        {"700 tap Down\n710 tap Down\n720 tap Down\n730 tap Down\n740 tap Down\n", 1},
        {"700 tap Down\n720 tap Enter\n740 tap Down\n750 tap Enter\n", 3},  // Enter on 2 and 3 does nothing
        {"700 tap Left\n710 tap Space\n", 1},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.script, {"560", "900"}, 950);
        ASSERT_EQ(r.exitCode, 0) << c.script << r.errors;
        EXPECT_EQ(selectedEntry(at("900")), c.selected) << c.script;
        EXPECT_FALSE(difficultyMenuShows(at("900"))) << c.script;
    }
    // Before the menu's set-up nothing is selected; keys then are flushed.
    EXPECT_EQ(selectedEntry(at("560")), 0);
    RunResult flushed = run("570 tap Down\n", {"900"}, 950);
    ASSERT_EQ(flushed.exitCode, 0) << flushed.errors;
    EXPECT_EQ(selectedEntry(at("900")), 1);
}

TEST_F(TitleMenu, TheFadeInStopsAfterFrameSixtyTwo) {
    RunResult r = run("", {"600", "660", "760"}, 800);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    auto brightest = [](const Dump& d) {
        int top = 0;
        for (int i = 3; i < 768; ++i) top = std::max<int>(top, d.dac[i]);
        return top;
    };
    EXPECT_NE(at("600").dac, at("660").dac) << "still fading";
    EXPECT_EQ(at("660").dac, at("760").dac) << "the fade is over";
    // 62 frames at 70 a second see about 44 ticks of 50 a second: the
    // brightest colours stop short of their targets.
    EXPECT_GE(brightest(at("760")), 40);
    EXPECT_LE(brightest(at("760")), 47);
}

// The production banner must read on the dark ground at the brightness where
// the fade leaves it: every banner pixel (colours 210..247 under the menu)
// against entry 0, as the contrast ratio of large text on screens (3:1 at least).
TEST_F(TitleMenu, TheBannerReadsWhereTheFadeStops) {
    RunResult r = run("", {"760"}, 800);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Dump d = at("760");
    auto luminance = [&](int colour) {
        double sum = 0, weight[3] = {0.2126, 0.7152, 0.0722};
        for (int k = 0; k < 3; ++k) {
            double v = ((d.dac[3 * colour + k] << 2) | (d.dac[3 * colour + k] >> 4)) / 255.0;
            sum += weight[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    int banner = 0;
    for (int i = 320 * 125; i < 64000; ++i) {
        int c = d.picture[i];
        if (c < 210 || c > 247) continue;
        ++banner;
        EXPECT_GE((luminance(c) + 0.05) / (luminance(0) + 0.05), 3.0) << "colour " << c;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(banner, 800);
}

TEST_F(TitleMenu, EscBacksOutOfTheDifficultyMenuAndQuitsFromTheMainMenu) {
    RunResult r = run("700 tap Enter\n750 tap Down\n800 tap Esc\n", {"780", "900"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(difficultyMenuShows(at("780")));
    EXPECT_EQ(selectedEntry(at("780")), 0);
    EXPECT_FALSE(difficultyMenuShows(at("900")));
    EXPECT_EQ(selectedEntry(at("900")), 1) << "back with entry 1 selected";

    RunResult quit = run("700 tap Esc\n", {"end"});
    EXPECT_EQ(quit.exitCode, 1) << quit.errors;
    EXPECT_EQ(at("end").mode, 0x03);  // the exit screen
    RunResult viaEntry = run("700 tap Up\n720 tap Enter\n", {"end"});
    EXPECT_EQ(viaEntry.exitCode, 1) << viaEntry.errors;
}

TEST_F(TitleMenu, EscWithTheJumpKeyHeldStillBacksOutAndQuits) {
    // Ctrl + Esc is the BIOS's 011Bh, the same key as Esc alone.
    for (const char* ctrl : {"LCtrl", "RCtrl"}) {
        SCOPED_TRACE(ctrl);
        std::string c = ctrl;
        RunResult r = run("700 tap Enter\n750 press " + c + "\n760 tap Esc\n770 release " + c + "\n", {"740", "800"});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_TRUE(difficultyMenuShows(at("740")));
        EXPECT_FALSE(difficultyMenuShows(at("800")));
        EXPECT_EQ(selectedEntry(at("800")), 1);
        RunResult quit = run("690 press " + c + "\n700 tap Esc\n", {"end"});
        EXPECT_EQ(quit.exitCode, 1) << quit.errors;
        EXPECT_EQ(at("end").mode, 0x03) << "the exit screen";
    }
}

TEST_F(TitleMenu, TheGreetingsPageWaitsForAKeyThatTheMenuThenReads) {
    RunResult r = run("700 tap Up\n710 tap Up\n720 tap Enter\n900 tap Esc\n", {"800", "end"});
    EXPECT_EQ(r.exitCode, 1) << "the key that ends the page is read by the menu: Esc quits";
    Dump page = at("800");
    int green = 0, red = 0, other = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t p = page.picture[320 * y + x];
            if (p == 10)
                green += y >= 10 && y < 118;
            else if (p == 12)
                red += y >= 130 && y < 148;
            else if (p != 0)
                ++other;
        }
    EXPECT_GT(green, 1000);
    EXPECT_GT(red, 300);
    EXPECT_EQ(other, 0);
}

// The difficulty chosen is the one the hi-score table records for the game.
TEST_F(TitleMenu, TheChosenDifficultyPlaysAndIsRecordedWithTheResult) {
    const std::string low = hiScoreFile({"x", -32768, 0});  // any result beats it
    struct Case {
        const char* keys;
        int difficulty;
    } cases[] = {{"", 1}, {"740 tap Down\n", 2}, {"740 tap Up\n", 3}};
    for (const Case& c : cases) {
        data.write("Snurrbas.hi", low);
        // Enter opens the difficulty menu, Enter chooses; Esc ends the game at once.
        std::ostringstream script;
        script << "700 tap Enter\n"
               << c.keys << "780 tap Enter\n1400 tap Esc\n2600 type Kari\n2700 tap Enter\n"
               << "2900 tap Space\n3300 tap Esc\n";
        RunResult r = run(script.str(), {}, 5000);
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        std::string file = readFileBytes(data / "Snurrbas.hi");
        ASSERT_EQ(file.size(), 432u);
        EXPECT_EQ(file.substr(0, 5), "\x04Kari") << c.difficulty;
        EXPECT_EQ(int(std::uint8_t(file[43])), c.difficulty);
    }
}

}  // namespace
