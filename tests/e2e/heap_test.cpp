// The heap through whole sessions: with the 220,000 bytes the start-up check
// asks for, every block of a session fits (at most 195,328 bytes, in the
// intro); a module too big for what is left loads as error 3 and the game
// plays on in silence.
#include <gtest/gtest.h>

#include "tests/sound/mod_file.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

class HeapSession : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
            std::filesystem::copy_file(kData / f, data / f);
        data.write("keys", wholeSessionScript());
    }
    RunResult session(const std::string& heap) {
        return runHeadless({"--data", data.path().string(), "--script", (data / "keys").string(), "--until", "7000",
                            "--heap", heap, "--wav", (data / "out.wav").string()});
    }
    // Whether the card played anything between the two times.
    bool soundBetween(double from, double to) {
        std::string wav = readFileBytes(data / "out.wav");
        std::size_t end = std::min(wav.size(), 44 + 4 * static_cast<std::size_t>(to * 44100));
        for (std::size_t i = 44 + 4 * static_cast<std::size_t>(from * 44100); i < end; ++i)
            if (wav[i]) return true;
        return false;
    }
    TempDir data;
};

TEST_F(HeapSession, TheStartUpChecksMinimumCarriesAWholeSession) {
    RunResult r = session("220000");
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(r.errors.find("Runtime error"), std::string::npos) << r.errors;
    EXPECT_TRUE(soundBetween(0, 100));
    EXPECT_EQ(std::filesystem::file_size(data / "Snurrbas.hi"), 432u);
}

TEST_F(HeapSession, OneByteLessIsTheFailureBlock) {
    RunResult r = session("219999");
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(data / "Snurrbas.hi")) << "it stops at start-up";
}

TEST_F(HeapSession, AGameModuleTooBigForTheHeapLeavesTheGameSilent) {
    // 60 patterns (184,320 bytes of blocks) where the game has 88,928 left.
    ModFile big;
    big.song({}, 60);
    for (int p = 0; p < 60; ++p) big.bytes[952 + p] = static_cast<char>(p);
    big.sample(1, 2000, 0, 2000, 64);
    for (int p = 0; p < 60; ++p) big.cell(p, 0, 0, 214, 1);
    data.write("Game.mod", big.file(60));
    // The game runs from about retrace 900 (13 s) to its Esc at 1300 (18.5 s).
    RunResult r = session("220000");
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(r.errors.find("Runtime error"), std::string::npos) << r.errors;
    EXPECT_FALSE(soundBetween(13.5, 18)) << "load error 3: no music, and no samples for the effects";
    // With the default heap the same module loads and plays.
    RunResult roomy = session("512000");
    EXPECT_EQ(roomy.exitCode, 1) << roomy.errors;
    EXPECT_TRUE(soundBetween(13.5, 18));
}

}  // namespace
