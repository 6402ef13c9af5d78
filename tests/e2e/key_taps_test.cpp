// Taps and the screens that read them, through plumpedal-headless: a tap
// while nothing reads the port or the flags (the game's start, a level's
// opening pause, a joke screen) never acts on the level that follows it.
// (A tap faster than level play looks is in the keyboard's own tests.)
#include <gtest/gtest.h>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

// A game on easy: level 1 is read from retrace 1167 on, after its opening pause.
constexpr const char* kEasyGame = "575 tap Space\n800 tap Enter\n830 tap Enter\n";
// The same game, with level 1 skipped by Alt + right Shift under Num Lock:
// its joke screen stands around retrace 1700, level 2 plays from about 2100.
constexpr const char* kLevelOneSkipped =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n1400 tap NumLock\n"
    "1450 press LAlt\n1450 press RShift\n1460 release LAlt\n1460 release RShift\n";

class KeyTaps : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"1.fnt", "22.fnt", "Kv.Pcx", "tp2.mod", "Game.mod", "banana.mod"})
            std::filesystem::copy_file(std::filesystem::path(PLUMPEDAL_DATA_DIR) / f, data / f);
    }

    // The display at `retrace` after the script; every run starts from the same folder.
    std::string screenAt(const std::string& script, int retrace) {
        std::filesystem::remove(data / "Snurrbas.hi");
        data.write("script", script);
        std::string dump = (work / "dump").string();
        RunResult r = runHeadless({"--data", data.path().string(), "--script", (data / "script").string(), "--until",
                                   std::to_string(retrace + 1), "--dump", std::to_string(retrace) + ":" + dump});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return readFileBytes(dump);
    }

    TempDir data, work;
};

TEST_F(KeyTaps, ATapActsOnlyOnTheScreenThatReadsIt) {
    struct Case {
        const char* what;
        std::string script, sameAs;
        int retrace;
    } cases[] = {
        {"Esc tapped while the game starts", std::string(kEasyGame) + "1000 tap Esc\n", kEasyGame, 1390},
        {"Esc tapped in the level's opening pause", std::string(kEasyGame) + "1140 tap Esc\n", kEasyGame, 1500},
        {"Ctrl tapped on a joke screen", std::string(kLevelOneSkipped) + "1700 tap LCtrl\n", kLevelOneSkipped, 2300},
        {"Alt, then right Shift, tapped on a joke screen",
         std::string(kLevelOneSkipped) + "1700 tap LAlt\n1750 tap RShift\n", kLevelOneSkipped, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = screenAt(c.script, c.retrace);
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(got == screenAt(c.sameAs, c.retrace));
    }
}

// Right held from retrace 1200 of level 1 repeats at 1235, 1241.42 and
// 1247.84; let go at 1248, after that repeat and before level play's next
// read, the player stops a frame sooner than when let go at 1249.
TEST_F(KeyTaps, AReleaseJustAfterARepeatIsSeenAtOnce) {
    std::string held = std::string(kEasyGame) + "1200 press Right\n";
    std::string atOnce = screenAt(held + "1248 release Right\n", 1260);
    ASSERT_FALSE(atOnce.empty());
    EXPECT_FALSE(atOnce == screenAt(held + "1249 release Right\n", 1260));
}

}  // namespace
