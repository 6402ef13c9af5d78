// The intro through plumpedal-headless on the game's own data: its phases
// in step with "tp2.mod", the keys that cut it short, and the missing logo
// picture or song.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

bool inMenu(const Dump& d) { return d.mode == 0x13 && d.dac[0] == 3 && d.dac[1] == 0 && d.dac[2] == 3; }
int landscapePixels(const Dump& d) {
    int n = 0;
    for (std::uint8_t p : d.picture) n += p > 0 && p < 95;
    return n;
}
int logoPixels(const Dump& d) {
    int n = 0;
    for (std::uint8_t p : d.picture) n += p >= 239 && p <= 254;
    return n;
}

class Intro : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"1.fnt", "22.fnt", "tp2.mod", "Kv.Pcx"}) std::filesystem::copy_file(kData / f, data / f);
    }
    // Dumps every `step` retraces from `from` to `to`; the retrace at which the menu first shows, or 0.
    int run(const std::string& script, int from, int to, int step) {
        data.write("keys", script);
        std::vector<std::string> args{"--data",  data.path().string(),  "--script", (data / "keys").string(),
                                      "--until", std::to_string(to + 1)};
        for (int n = from; n <= to; n += step)
            args.insert(args.end(), {"--dump", std::to_string(n) + ":" + (data / std::to_string(n)).string()});
        RunResult r = runHeadless(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        for (int n = from; n <= to; n += step)
            if (inMenu(at(n))) return n;
        return 0;
    }
    Dump at(int n) { return readDump(data / std::to_string(n)); }
    TempDir data;
};

TEST_F(Intro, RunsWholeInStepWithTheSongAndHandsItToTheMenu) {
    // The song starts at about retrace 660 and reaches position 1, row 32 11.52 s later.
    int menu = run("", 1000, 2400, 20);
    Dump flight = at(1000);
    EXPECT_GT(landscapePixels(flight), 20000);
    EXPECT_GT(logoPixels(flight), 1000) << "the top logo over the landscape";
    EXPECT_EQ(landscapePixels(at(1480)), 0) << "the flight is over at position 1 row 32";
    EXPECT_GT(logoPixels(at(1480)), 200) << "the strip unrolls";
    EXPECT_GT(logoPixels(at(1800)), 4 * logoPixels(at(1480))) << "the band is open and the lower logo in";
    int sparks = 0;  // from the flash at position 2 (about retrace 1735) to row 24
    for (std::uint8_t p : at(1800).picture) sparks += p >= 32 && p <= 61;
    EXPECT_GT(sparks, 100);
    EXPECT_GE(menu, 2240) << "after the sparks, the logo's fade and the bounce";
    EXPECT_LE(menu, 2340);
}

// The flight's wait for its four ticks looks at the song too: the flight
// ends within a tick (1.4 retraces) of position 1 row 32, not up to a pass
// later. The song's first sound (after the card's 96 frames of delay) dates
// the point: 96 rows of 6 ticks at 50 a second later.
TEST_F(Intro, TheFlightEndsWithinATickOfItsMusicPoint) {
    std::vector<std::string> args{"--data", data.path().string(),     "--until", "1500",
                                  "--wav",  (data / "s.wav").string()};
    for (int n = 1440; n <= 1495; ++n)
        args.insert(args.end(), {"--dump", std::to_string(n) + ":" + (data / std::to_string(n)).string()});
    RunResult r = runHeadless(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string wav = readFileBytes(data / "s.wav");
    std::size_t first = 44;
    while (first + 4 <= wav.size() && wav.compare(first, 4, std::string(4, '\0')) == 0) first += 4;
    ASSERT_LT(first + 4, wav.size());
    double point = (static_cast<double>((first - 44) / 4) - 96) / 630 + 96 * 6 * 70 / 50.0;
    int gone = 0;
    for (int n = 1440; n <= 1495 && !gone; ++n)
        if (landscapePixels(at(n)) == 0) gone = n;
    ASSERT_GT(gone, 1440) << "the flight was still on at retrace 1440";
    std::printf("[ measure  ] the music point at retrace %.1f, the flight gone at %d\n", point, gone);
    EXPECT_GT(gone, point);
    EXPECT_LE(gone, point + 2.4) << "a tick and the retrace that shows it";
}

TEST_F(Intro, AKeyDuringTheFlightEndsTheIntroAtOnce) {
    int menu = run("900 tap Space\n", 880, 1100, 5);
    EXPECT_GT(landscapePixels(at(895)), 20000);
    EXPECT_GT(menu, 900);
    EXPECT_LE(menu, 920);
}

TEST_F(Intro, AKeyDuringTheUnrollLetsItFinishAndSkipsTheRest) {
    int menu = run("1478 tap Space\n", 1470, 1600, 2);
    EXPECT_GE(menu, 1486) << "the unroll's 18 frames (from retrace 1469) run on";
    EXPECT_LE(menu, 1496);
}

TEST_F(Intro, WithoutTheLogoPictureItRunsWithoutTheLogo) {
    std::filesystem::remove(data / "Kv.Pcx");
    int menu = run("", 1000, 2400, 20);
    EXPECT_GT(landscapePixels(at(1000)), 20000);
    for (int n = 1000; n < menu; n += 20) EXPECT_EQ(logoPixels(at(n)), 0) << n;
    EXPECT_GE(menu, 2240);
    EXPECT_LE(menu, 2340);
}

TEST_F(Intro, WithoutTheSongItWaitsForAKey) {
    std::filesystem::remove(data / "tp2.mod");
    EXPECT_EQ(run("", 1000, 4000, 500), 0) << "no song: the flight waits";
    EXPECT_GT(run("4000 tap Enter\n", 4100, 4100, 100), 0);
}

}  // namespace
