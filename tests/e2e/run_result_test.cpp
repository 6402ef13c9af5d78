// --result: what a session achieved, as an online table reads it from its
// own replay. Followed through whole sessions: a game that earns a rank and
// a name, games that earn none (one of them the game that makes the file),
// two games saving into one folder, the start as the command line set it,
// and a replay that does not match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/table_games.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;
using nlohmann::json;

// Ten entries of -32,000: any result takes rank 1.
std::string lowTable() {
    std::string entry(44, '\0');
    entry[0] = 4;
    entry.replace(1, 4, "Lowe");
    entry[42] = static_cast<char>(0x83);
    entry[43] = 1;
    std::string t;
    for (int i = 0; i < 10; ++i) t += entry;
    return t.substr(0, 432);
}

void freshData(const TempDir& dir, const std::string& folder, const std::string& table) {
    std::filesystem::create_directory(dir / folder);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        std::filesystem::copy_file(kData / f, dir / folder / f);
    if (!table.empty()) dir.write(folder + "/Snurrbas.hi", table);
}

// One easy game with a jump, left with Esc; the name typed when asked.
const std::string kEasyGame =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
    "2400 release LCtrl\n3000 tap Esc\n3200 type Åse æøå\n3300 tap Enter\n3600 tap Space\n";
// Then a hard one, left with Esc at once.
const std::string kHardGame =
    "3800 tap Down\n3810 tap Enter\n3830 tap Down\n3840 tap Enter\n4000 tap Esc\n4300 tap Space\n4600 tap Esc\n";

class SessionResult : public ::testing::Test {
protected:
    // Records the script in one folder, replays it with --verify --result in
    // a fresh one holding the same table.
    json replayed(const std::string& keys, const std::string& table, int expectExit = 0) {
        freshData(dir_, "recorded", table);
        dir_.write("keys", keys);
        RunResult r = runHeadless({"--data", (dir_ / "recorded").string(), "--script", (dir_ / "keys").string(),
                                   "--until", "6000", "--record", (dir_ / "session.rec").string()});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        freshData(dir_, "replayed", table);
        r = runHeadless({"--data", (dir_ / "replayed").string(), "--replay", (dir_ / "session.rec").string(),
                         "--verify", "--result", (dir_ / "out.json").string()});
        EXPECT_EQ(r.exitCode, expectExit) << r.errors;
        return json::parse(readFileBytes(dir_ / "out.json"));
    }
    TempDir dir_;
};

TEST_F(SessionResult, RankedGameGivesItsNameInUtf8) {
    json out = replayed(kEasyGame, lowTable());
    EXPECT_EQ(out["verified"], true);
    ASSERT_EQ(out["games"].size(), 1u) << out.dump();
    const json& g = out["games"][0];
    EXPECT_EQ(g["difficulty"], "easy");
    EXPECT_EQ(g["rank"], 1);
    EXPECT_EQ(g["name"], "Åse æøå");
    EXPECT_EQ(g["levels"], 1);
    EXPECT_EQ(g["finished"], false);
    EXPECT_EQ(g["score"], g["result"]);
    EXPECT_EQ(out["start"]["clock"], "12:00:00");
    EXPECT_EQ(out["retraces"], 6000);
    EXPECT_TRUE(out["exit"].is_null());
    EXPECT_TRUE(out["start"]["files"]["Game.mod"].is_string());
}

// Without a file the first hi-score screen writes the default table before
// the game's own save: two writes, one game. Neither result beats 200.
TEST_F(SessionResult, UnrankedGamesAreCountedEachOnce) {
    json out = replayed(kEasyGame + kHardGame, "");
    ASSERT_EQ(out["games"].size(), 2u) << out.dump();
    EXPECT_TRUE(out["start"]["files"]["Snurrbas.hi"].is_null());
    EXPECT_EQ(out["games"][0]["difficulty"], "easy");
    EXPECT_EQ(out["games"][1]["difficulty"], "hard");
    for (const json& g : out["games"]) {
        EXPECT_EQ(g["rank"], 0);
        EXPECT_EQ(g["name"], "");
    }
    EXPECT_EQ(out["games"][1]["result"].get<int>(), 2 * out["games"][1]["score"].get<int>());
    EXPECT_LT(out["games"][0]["retrace"].get<int>(), out["games"][1]["retrace"].get<int>());
}

// A replay that differs still says what it achieved, and that it differs.
TEST_F(SessionResult, ReplayThatDiffersIsMarked) {
    freshData(dir_, "recorded", lowTable());
    dir_.write("keys", kEasyGame);
    ASSERT_EQ(runHeadless({"--data", (dir_ / "recorded").string(), "--script", (dir_ / "keys").string(), "--until",
                           "4000", "--record", (dir_ / "session.rec").string()})
                  .exitCode,
              0);
    std::string text = readFileBytes(dir_ / "session.rec");
    auto at = text.find("result sound ");
    ASSERT_NE(at, std::string::npos);
    text[at + 13] = text[at + 13] == '0' ? '1' : '0';
    dir_.write("bad.rec", text);
    freshData(dir_, "replayed", lowTable());
    RunResult r = runHeadless({"--data", (dir_ / "replayed").string(), "--replay", (dir_ / "bad.rec").string(),
                               "--verify", "--result", (dir_ / "out.json").string()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    json out = json::parse(readFileBytes(dir_ / "out.json"));
    EXPECT_EQ(out["verified"], false);
    EXPECT_EQ(out["differences"], json::array({"the sound differs"}));
    EXPECT_EQ(out["games"].size(), 1u);
}

// Eight entries of 30,000 above two of -32,000: any result of an easy
// game takes rank 9.
std::string highTable() {
    std::string t = lowTable();
    for (int i = 0; i < 8; ++i) {
        t.replace(44 * i, 5, std::string("\x04High", 5));
        t[44 * i + 41] = static_cast<char>(30000 & 0xFF);
        t[44 * i + 42] = static_cast<char>(30000 >> 8);
    }
    return t;
}

// The name at `rank` in a hi-score file.
std::string nameAt(const std::string& file, int rank) {
    const char* at = file.data() + 44 * (rank - 1);
    return std::string(at + 1, static_cast<unsigned char>(at[0]));
}

// Two sessions play the same game in one folder from the same table. The
// first is held at its name prompt (its dump at 3150 goes into a FIFO that
// is read only later, through a pipe of one page) while the second plays
// to its end and saves; then the first names itself and saves into the
// table as the second left it. Each result names its own entry as saved.
TEST_F(SessionResult, TwoGamesSavingIntoOneFolderEachReportTheirOwnEntry) {
    struct Case {
        const char* what;
        std::string table;
        int firstRank, secondRank;  // the first session's entry as saved, and the second's
    } cases[] = {
        {"equal scores: the one saved first keeps the higher place", lowTable(), 2, 1},
        {"the one saved later is pushed to rank 10, off the table", highTable(), 0, 9},
    };
    std::string second = kEasyGame;
    second.replace(second.find("type Åse æøå"), std::string("type Åse æøå").size(), "type Bob");
    dir_.write("first", kEasyGame);
    dir_.write("second", second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_ / "shared");
        freshData(dir_, "shared", c.table);
        const std::filesystem::path gate = dir_ / "gate";
        std::filesystem::remove(gate);
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        int in = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(::fcntl(in, F_SETPIPE_SZ, 4096), 0);

        std::atomic<bool> done{false};
        RunResult first;
        std::thread held([&] {
            first =
                runHeadless({"--data", (dir_ / "shared").string(), "--script", (dir_ / "first").string(), "--until",
                             "3700", "--dump", "3150:" + gate.string(), "--result", (dir_ / "first.json").string()});
            done = true;
        });
        // The dump's first page in the pipe: the first session waits there,
        // at its prompt, with the table loaded.
        pollfd p{in, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done && ::poll(&p, 1, 100) == 0 && std::chrono::steady_clock::now() < deadline) {}
        bool waiting = !done && (p.revents & POLLIN);
        EXPECT_TRUE(waiting) << "the first session never reached its dump";
        if (waiting) {
            RunResult r = runHeadless({"--data", (dir_ / "shared").string(), "--script", (dir_ / "second").string(),
                                       "--until", "3700", "--result", (dir_ / "second.json").string()});
            EXPECT_EQ(r.exitCode, 0) << r.errors;
        }
        // Drained to its end, the dump lets the first session go on.
        ::fcntl(in, F_SETFL, 0);
        char buffer[4096];
        while (::read(in, buffer, sizeof buffer) > 0) {}
        held.join();
        ::close(in);
        ASSERT_TRUE(waiting);
        ASSERT_EQ(first.exitCode, 0) << first.errors;

        std::string file = readFileBytes(dir_ / "shared" / "Snurrbas.hi");
        EXPECT_EQ(nameAt(file, c.secondRank), "Bob") << "the second session did not save first";
        json a = json::parse(readFileBytes(dir_ / "first.json"));
        json b = json::parse(readFileBytes(dir_ / "second.json"));
        ASSERT_EQ(a["games"].size(), 1u) << a.dump();
        ASSERT_EQ(b["games"].size(), 1u) << b.dump();
        EXPECT_EQ(a["games"][0]["result"], b["games"][0]["result"]) << "not the same game";
        EXPECT_EQ(b["games"][0]["rank"], c.secondRank);
        EXPECT_EQ(b["games"][0]["name"], "Bob");
        EXPECT_EQ(a["games"][0]["rank"], c.firstRank);
        EXPECT_EQ(a["games"][0]["name"], c.firstRank ? "Åse æøå" : "");
        if (c.firstRank) {
            EXPECT_EQ(nameAt(file, c.firstRank),
                      "\x8f"
                      "se \x91\x9b\x86");
        }
    }
}

// `keys` with more lines, each at its retrace among them.
std::string withLines(const std::string& keys, const std::vector<std::pair<int, std::string>>& more) {
    std::vector<std::pair<long, std::string>> lines;
    std::istringstream in(keys);
    for (std::string line; std::getline(in, line);) lines.push_back({std::stol(line), line});
    for (const auto& [at, what] : more) lines.push_back({at, std::to_string(at) + " " + what});
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& l : lines) out += l.second + "\n";
    return out;
}

class GameIdentity : public SessionResult {
protected:
    // The first game of a session played from `clock` with the default table.
    json firstGame(const std::string& keys, const std::string& clock) {
        std::string folder = "run" + std::to_string(++runs_);
        freshData(dir_, folder, "");
        dir_.write(folder + ".keys", keys);
        RunResult r = runHeadless({"--data", (dir_ / folder).string(), "--script", (dir_ / (folder + ".keys")).string(),
                                   "--clock", clock, "--result", (dir_ / (folder + ".json")).string()});
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        json out = json::parse(readFileBytes(dir_ / (folder + ".json")));
        EXPECT_GE(out["games"].size(), 1u) << out.dump();
        return out["games"].empty() ? json::object() : out["games"][0];
    }
    int runs_ = 0;
};

// A game is known by its play alone: moved to an earlier start clock so
// that it starts at the same time of day, with another name and with keys
// it does not act on (at a joke screen, after its last frame), it is the
// same game; with one key more in play, or from another second, it is not.
TEST_F(GameIdentity, TheFingerprintFollowsPlayAlone) {
    using namespace table_games;
    json victim = firstGame(kRankedGame, kRankedClock);
    EXPECT_EQ(victim["name"], "Bench");
    EXPECT_EQ(victim["rank"], 1);
    EXPECT_EQ(victim["skipped"], json::array());
    ASSERT_TRUE(victim["fingerprint"].is_string());
    EXPECT_EQ(victim["fingerprint"].get<std::string>().size(), 32u);
    const std::string copy = retimed(kRankedGame, kEarlierBy, "Crook");
    const struct {
        const char* what;
        std::string keys, clock;
        bool same;
    } cases[] = {
        {"re-timed and renamed", copy, kEarlierClock, true},
        {"with keys it does not act on",
         withLines(copy, {{1900 + kEarlierBy, "tap Space"}, {2250 + kEarlierBy, "tap Q"}}), kEarlierClock, true},
        {"a key more in play", withLines(kRankedGame, {{2140, "tap Left"}}), kRankedClock, false},
        {"a second later", kRankedGame, "12:34:57", false},
        {"re-timed a retrace too far", retimed(kRankedGame, kEarlierBy + 2, "Crook"), kEarlierClock, false},
    };
    for (const auto& c : cases) {
        json g = firstGame(c.keys, c.clock);
        EXPECT_EQ(g["fingerprint"] == victim["fingerprint"], c.same) << c.what << ": " << g.dump();
        if (c.same) {
            EXPECT_EQ(g["result"], victim["result"]) << c.what;
            EXPECT_EQ(g["name"], "Crook") << c.what;
        }
    }
}

// Without a recording to hash for, the start is still the run's own.
TEST_F(SessionResult, TheStartIsTheOneTheCommandLineGave) {
    struct Case {
        std::vector<std::string> args;
        const char* clock;
        int heap;
        bool card;
    } cases[] = {
        {{}, "12:00:00", 512000, true},
        {{"--clock", "08:30:15", "--heap", "300000", "--no-card"}, "08:30:15", 300000, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--data", kData.string(), "--until",
                                      "10",     "--result",     (dir_ / "out.json").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runHeadless(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        json start = json::parse(readFileBytes(dir_ / "out.json"))["start"];
        EXPECT_EQ(start["clock"], c.clock) << start.dump();
        EXPECT_EQ(start["heap"], c.heap) << start.dump();
        EXPECT_EQ(start["card"], c.card) << start.dump();
    }
}

// The hidden combination ends a level at once: the result names each level
// so ended, and the game still counts as four levels finished.
TEST_F(GameIdentity, LevelsEndedByTheHiddenKeysAreNamed) {
    json g = firstGame(table_games::kSkippedGame, table_games::kRankedClock);
    EXPECT_EQ(g["skipped"], json::array({1, 2, 3, 4})) << g.dump();
    EXPECT_EQ(g["levels"], 4);
    EXPECT_EQ(g["finished"], true);
}

TEST_F(SessionResult, UnwritableResultIsRefusedBeforeTheRun) {
    for (const std::string& bad :
         {std::string(), std::string("/nonexistent-folder/out.json"), dir_.path().string() + "/"}) {
        RunResult r = runHeadless({"--data", kData.string(), "--until", "10", "--result", bad});
        EXPECT_EQ(r.exitCode, 64) << bad;
    }
}

}  // namespace
