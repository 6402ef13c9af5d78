// plumpedal-modplay on a module made here: the trace's lines, and a clean
// tone in the WAV at the pitch the period gives.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/sound/mod_file.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(Modplay, TracesEveryTickAndPlaysACleanTone) {
    TempDir dir;
    ModFile m;
    m.song({0}, 1);
    m.sample(1, 32, 0, 32, 64);  // 64 bytes of one sine period, looped
    for (int i = 0; i < 64; ++i)
        m.sampleData[0][i] = static_cast<char>(std::lround(100 * std::sin(6.2831853 * i / 64)));
    m.cell(0, 0, 0, 428, 1);
    dir.write("tone.mod", m.file(1));
    RunResult r = runProgram(PLUMPEDAL_MODPLAY, {(dir / "tone.mod").string(), "--seconds", "2", "--wav",
                                                 (dir / "tone.wav").string(), "--trace", (dir / "trace").string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;

    std::ifstream trace(dir / "trace");
    std::string line;
    int lines = 0;
    long lastFrame = -1;
    while (std::getline(trace, line)) {
        std::istringstream in(line);
        long frame;
        int position, row, tick;
        std::string c0;
        in >> frame >> position >> row >> tick >> c0;
        EXPECT_GT(frame, lastFrame);
        EXPECT_EQ(position, 0);
        EXPECT_GE(tick, 1);
        EXPECT_LE(tick, 6);
        if (lines == 0) {
            EXPECT_EQ(c0, "428/64/1");
        }
        lastFrame = frame;
        ++lines;
    }
    EXPECT_NEAR(lines, 100, 2);  // 50 ticks a second

    std::string wav = readFileBytes(dir / "tone.wav");
    // Two seconds of play, after the short moment the card takes to load.
    ASSERT_EQ((wav.size() - 44) % 4, 0u);
    ASSERT_GE(wav.size(), 44u + 2u * 44100u * 4u);
    ASSERT_LT(wav.size(), 44u + 2u * 44100u * 4u + 441u * 4u);
    // Period 428 steps 194/1024 of a byte a frame through 64 bytes: 130.5 Hz.
    int crossings = 0;
    auto left = [&](std::size_t frame) {
        std::size_t at = 44 + 4 * frame;
        return static_cast<std::int16_t>(std::uint8_t(wav[at]) | (std::uint8_t(wav[at + 1]) << 8));
    };
    for (std::size_t f = 44101; f < 2 * 44100; ++f) crossings += (left(f - 1) < 0) != (left(f) < 0);
    double hz = crossings / 2.0 * 44100.0 / (44100 - 1);
    EXPECT_NEAR(hz, 44100.0 * 194 / 1024 / 64, 1.5);
}

TEST(Modplay, SaysInWordsWhatIsWrongWithAFile) {
    TempDir dir;
    ModFile twelve("12CH");
    twelve.song({0}, 1);
    // Another tracker's file: whatever lies where a 15-sample module keeps its orders.
    std::string xm = "Extended Module: song" + std::string(2000, '\x01');
    xm[472 + 3] = static_cast<char>(200);
    struct Case {
        const char* name;
        std::string bytes;
        const char* words;
    } cases[] = {
        {"bad.mod", "not a module", "not a MOD file: 12 bytes, shorter than a MOD header of 1,084"},
        {"song.xm", xm, "not a MOD file: an order entry is 200, above 127"},
        {"twelve.mod", twelve.file(1), "a 12-channel module: at most 8 channels are played"},
    };
    for (const auto& c : cases) {
        dir.write(c.name, c.bytes);
        RunResult r = runProgram(PLUMPEDAL_MODPLAY, {(dir / c.name).string(), "--wav", (dir / "out.wav").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.errors, "plumpedal-modplay: " + (dir / c.name).string() + ": " + c.words + "\n");
    }
    EXPECT_EQ(runProgram(PLUMPEDAL_MODPLAY, {(dir / "none.mod").string()}).exitCode, 64);
    EXPECT_EQ(runProgram(PLUMPEDAL_MODPLAY, {(dir / "bad.mod").string(), "--seconds", "-1"}).exitCode, 64);
}

// Every number and name from the command line is checked before playing;
// a trace the disk will not take is an error, and nothing half-written stays.
TEST(Modplay, RefusesBadValuesAndReportsAFullDisk) {
    TempDir dir;
    ModFile m;
    m.song({0}, 1);
    m.sample(1, 32, 0, 32, 64);
    m.cell(0, 0, 0, 428, 1);
    dir.write("tone.mod", m.file(1));
    std::string mod = (dir / "tone.mod").string(), out = (dir / "out").string();
    const std::string before = readFileBytes(mod), tooLong = (dir / std::string(300, 'n')).string();
    // Before it plays: bad values, an output named twice, an output that is
    // the module, an output it cannot make.
    const std::vector<std::string> refused[] = {
        {"--seconds", "nan", "--wav", out},
        {"--seconds", "inf", "--wav", out},
        {"--seconds", "", "--wav", out},
        {"--wav", ""},
        {"--trace", out + "/"},
        {"--wav", out, "--trace", out},
        {"--wav", mod},
        {"--trace", (dir / "." / "tone.mod").string()},
        {"--wav", tooLong},
        {"--wav", out, "--trace", tooLong},
    };
    for (const auto& args : refused) {
        std::vector<std::string> all{mod};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = runProgram(PLUMPEDAL_MODPLAY, all);
        EXPECT_EQ(r.exitCode, 64) << args[0] << " " << args[1];
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 2) << r.errors;  // the message and the usage
    }
    EXPECT_TRUE(readFileBytes(mod) == before) << "the module was written over";
    RunResult full = runProgram(PLUMPEDAL_MODPLAY, {mod, "--seconds", "2", "--trace", "/dev/full"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.errors.find("No space left"), std::string::npos) << full.errors;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
