// Recordings through plumpedal-headless: a scripted session recorded, played
// again exactly, and every way a replay can fail to match named.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

// A table any result beats, so the session types a name into it.
std::string lowTable() {
    std::string entry(44, '\0');
    entry[0] = 4;
    entry.replace(1, 4, "Lowe");
    entry[41] = static_cast<char>(0x00);
    entry[42] = static_cast<char>(0x83);  // -32,000
    entry[43] = 1;
    std::string t;
    for (int i = 0; i < 10; ++i) t += entry;
    return t.substr(0, 432);
}

void freshData(const TempDir& dir, const std::string& folder) {
    std::filesystem::create_directory(dir / folder);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        std::filesystem::copy_file(kData / f, dir / folder / f);
    dir.write(folder + "/Snurrbas.hi", lowTable());
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        freshData(dir_, "recorded");
        dir_.write("keys",
                   "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
                   "2400 release LCtrl\n3000 tap Esc\n3200 type Åse æøå\n3300 tap Enter\n3600 tap Space\n3800 tap Esc\n"
                   "4000 tap Space\n");
        RunResult r = runHeadless({"--data", (dir_ / "recorded").string(), "--script", (dir_ / "keys").string(),
                                   "--record", (dir_ / "session.rec").string(), "--wav", (dir_ / "recorded.wav").string()});
        ASSERT_EQ(r.exitCode, 1) << r.errors;
    }

    RunResult replay(const std::string& recording, const std::string& folder, std::vector<std::string> more = {}) {
        freshData(dir_, folder);
        std::vector<std::string> args{"--data", (dir_ / folder).string(), "--replay", (dir_ / recording).string()};
        args.insert(args.end(), more.begin(), more.end());
        return runHeadless(args);
    }

    void edit(const std::string& from, const std::string& to, const std::regex& line, const std::string& with) {
        std::string text = readFileBytes(dir_ / from), out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, line)) << "nothing to edit";
        dir_.write(to, m.prefix().str() + with + m.suffix().str());
    }

    TempDir dir_;
};

TEST_F(Replay, PlaysTheSessionAgainExactlyEveryTime) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    EXPECT_NE(recording.find("result exit 1"), std::string::npos) << recording;
    for (const char* folder : {"first", "second"}) {
        RunResult r = replay("session.rec", folder, {"--verify", "--wav", (dir_ / (std::string(folder) + ".wav")).string()});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(readFileBytes(dir_ / folder / "Snurrbas.hi"), readFileBytes(dir_ / "recorded" / "Snurrbas.hi"));
        EXPECT_EQ(readFileBytes(dir_ / (std::string(folder) + ".wav")), readFileBytes(dir_ / "recorded.wav"));
    }
    // Recorded again from the replay: the same recording.
    RunResult r = replay("session.rec", "third", {"--record", (dir_ / "again.rec").string()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(readFileBytes(dir_ / "again.rec"), recording);
}

TEST_F(Replay, EveryDifferenceIsNamed) {
    struct Case {
        const char* what;
        std::regex line;
        std::string with;
        const char* named;
    };
    const Case cases[] = {
        {"a key line edited", std::regex("press scan:1F/73/literal"), "press scan:1E/61/literal",
         "the hi-score file differs"},
        {"a character at an exact time added", std::regex("3300 press Enter"), "3299+1000 typed 91 28\n3300 press Enter",
         "the hi-score file differs"},
        {"the exit status", std::regex("result exit 1"), "result exit 2", "the exit status differs"},
        {"the final screen", std::regex("result screen [0-9a-f]{32}"), "result screen 0123456789abcdef0123456789abcdef",
         "the final screen differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit("session.rec", "edited.rec", c.line, c.with);
        RunResult r = replay("edited.rec", std::string("edited-") + std::to_string(&c - cases), {"--verify"});
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
    }
}

// Script lines keep their meaning in a recording: the script the session
// was recorded from, tap and type lines and all, in place of the press and
// release lines the recording holds, plays the same session.
TEST_F(Replay, ScriptLinesInARecordingMeanWhatTheyMeanInAScript) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    std::string stripped = std::regex_replace(recording, std::regex("(^|\n)[0-9]+ (press|release) [^\n]*"), "");
    auto results = stripped.find("result ");
    ASSERT_NE(results, std::string::npos);
    dir_.write("scripted.rec", stripped.substr(0, results) + readFileBytes(dir_ / "keys") + stripped.substr(results));
    RunResult r = replay("scripted.rec", "scripted", {"--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(Replay, ARecordingOfOtherDataFilesIsRefusedNamingThem) {
    freshData(dir_, "changed");
    std::ofstream(dir_ / "changed" / "Kv.Pcx", std::ios::app) << 'x';
    std::filesystem::remove(dir_ / "changed" / "Snurrbas.hi");
    RunResult r = runHeadless({"--data", (dir_ / "changed").string(), "--replay", (dir_ / "session.rec").string(), "--verify"});
    EXPECT_EQ(r.exitCode, 65) << r.errors;
    EXPECT_NE(r.errors.find("Kv.Pcx is not the file recorded with"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("Snurrbas.hi is missing"), std::string::npos) << r.errors;
}

TEST(ReplayCommandLine, BadRecordingsAndCombinationsAreRefused) {
    TempDir dir;
    dir.write("cut.rec", "clock 12:00:00\nheap 512000\ncard yes\n100+0 end\n");
    dir.write("bad.rec", "clock 12:00:00\nheap 512000\ncard yes\n100+99999999999999 press Left\n");
    const std::string start = "clock 12:00:00\nheap 512000\ncard yes\n", hash(32, 'a');
    // Every retrace number has the one cap of --until.
    dir.write("until.rec", start + "until 24539882555\n");
    dir.write("press.rec", start + "252000001 press Left\n");
    dir.write("tap.rec", start + "252000001 tap Left\n");
    dir.write("timed.rec", start + "252000001+0 press Left\n");
    // Results --verify cannot check: it says which line is missing.
    dir.write("noscreen.rec", start + "result exit 1\nresult sound " + hash + "\nresult hiscore missing\n");
    dir.write("nohashes.rec", start + "result exit 1\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--verify"}, "--verify: goes with --replay"},
        {{"--replay", (dir / "cut.rec").string(), "--verify"}, "has no results to check"},
        {{"--replay", (dir / "cut.rec").string(), "--clock", "10:00:00"}, "a replay takes its input and start"},
        {{"--replay", (dir / "bad.rec").string()}, "bad.rec:4: expected a time N+K"},
        {{"--replay", (dir / "none.rec").string()}, "cannot read recording"},
        {{"--replay", "/dev/null"}, "cannot read recording \"/dev/null\": a device"},
        {{"--replay", (dir / "until.rec").string(), "--verify"},
         "until.rec:4: expected until N, a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "press.rec").string(), "--verify"},
         "press.rec:4: expected a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "tap.rec").string(), "--verify"},
         "tap.rec:4: expected a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "timed.rec").string(), "--verify"},
         "timed.rec:4: expected a time N+K (N at most 252000000"},
        {{"--replay", (dir / "noscreen.rec").string(), "--verify"}, "to check the replay against: result screen\n"},
        {{"--replay", (dir / "nohashes.rec").string(), "--verify"},
         "to check the replay against: result screen, result sound, result hiscore\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runHeadless(c.args);
        EXPECT_EQ(r.exitCode, 64) << c.says;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

}  // namespace
