// The heap through whole sessions: with the 220,000 bytes the start-up check
// asks for, every block of a session fits (at most 195,328 bytes, in the
// intro); a module too big for what is left, or for what its screen still
// takes after it, loads as error 3 and the game plays on in silence.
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

// A bare 1,084-byte header whose song names many patterns (cut: they read
// as zeros) in place of each module, at the start-up check's minimum and at
// the default heap. Patterns that would leave less than the screen still
// takes after the load (the intro: its colour map, picture and surface,
// then the menu's two surfaces) are refused as ones that do not fit; the
// session always runs to its end.
TEST_F(HeapSession, ModulePatternsLeaveWhatTheirScreenStillTakes) {
    struct Case {
        const char* file;
        const char* heap;
        int patterns;
        bool refused;
    } cases[] = {
        // The intro keeps 162,536 bytes: 18 patterns fit beside them in 220,000, 113 in 512,000.
        {"tp2.mod", "220000", 18, false},
        {"tp2.mod", "220000", 20, true},
        {"tp2.mod", "512000", 113, false},
        {"tp2.mod", "512000", 114, true},
        // The game and the hi-score screen take nothing after the load: 28 and 124 patterns fit.
        {"Game.mod", "220000", 28, false},
        {"Game.mod", "220000", 29, true},
        {"Game.mod", "512000", 124, false},
        {"Game.mod", "512000", 128, true},
        {"banana.mod", "220000", 28, false},
        {"banana.mod", "220000", 29, true},
        {"banana.mod", "512000", 124, false},
        {"banana.mod", "512000", 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + c.heap + ", " + std::to_string(c.patterns) + " patterns");
        std::string header(1084, '\0');
        header.replace(1080, 4, "M.K.");
        header[950] = 1;
        header[952 + 127] = static_cast<char>(c.patterns - 1);
        data.write(c.file, header);
        RunResult r = session(c.heap);
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        EXPECT_EQ(r.errors.find("Runtime error"), std::string::npos) << r.errors;
        EXPECT_EQ(std::filesystem::file_size(data / "Snurrbas.hi"), 432u) << "the session ran to its end";
        std::string refusal = std::string(c.file) + ": not enough memory for its patterns (" +
                              std::to_string(c.patterns) + " of 3,072 bytes each); the game plays on without it\n";
        EXPECT_EQ(r.errors, c.refused ? refusal : "");
        std::filesystem::remove(data / "Snurrbas.hi");
        std::filesystem::copy_file(kData / c.file, data / c.file, std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
