// The table's games are what they say, on both databases, through the
// programs: a victim's verified game copied as a thief would (its public
// recording moved to an earlier challenge's clock, another name typed, a
// key at a joke screen) is refused naming the victim's run; a run without
// the sound card is refused at submission and, queued past the server, by
// the verifier; a game that skipped its levels with the hidden keys is
// refused naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/table_games.h"

namespace {

using namespace table_test;
using namespace table_games;
using nlohmann::json;

std::uint32_t secondsOf(const std::string& clock) {
    return static_cast<std::uint32_t>(std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 +
                                      std::stoi(clock.substr(6, 2)));
}

class Integrity : public MigratedTable {
protected:
    std::string token(const std::string& clock) { return MigratedTable::token(secondsOf(clock)); }

    void verifyQueue() {
        RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
        EXPECT_EQ(v.exitCode, 0) << v.errors;
    }
};

// The thief's copy of a recording: its keys `by` retraces later, with
// `more` lines among them (at the victim's retraces), from `clock`, the name
// typed `name` in place of the victim's keys for it; played again by the
// headless host for results that match.
std::string stolen(const TempDir& dir, const std::string& recording, int by, const std::string& clock,
                   const std::string& name, std::vector<std::pair<long, std::string>> keys) {
    std::istringstream in(recording);
    std::string head;
    bool named = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("result ", 0) == 0) continue;
        if (line.rfind("clock ", 0) == 0) line = "clock " + clock;
        if (line.empty() || line[0] < '0' || line[0] > '9') {
            head += line + "\n";
            continue;
        }
        long at = std::stol(line);
        std::string rest = line.substr(line.find(' ') + 1);
        if (rest.find(" scan:") != std::string::npos) {  // a character of the name typed
            if (!named) keys.push_back({at, "type " + name});
            named = true;
            continue;
        }
        keys.push_back({at, rest});
    }
    EXPECT_TRUE(named) << "the victim typed no name";
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, rest] : keys) head += std::to_string(at + by) + " " + rest + "\n";
    dir.write("draft.rec", head);
    RunResult r = runHeadless(
        {"--data", kData.string(), "--replay", (dir / "draft.rec").string(), "--record", (dir / "copy.rec").string()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    return readFileBytes(dir / "copy.rec");
}

TEST_P(Integrity, ACopiedGameIsRefusedNamingTheRunItCopies) {
    ServerProcess server(url_, dir_.path(), {"--rate", "0"});
    auto c = server.client();
    Posted victim = postRun(c, token(kRankedClock), recordRun(dir_.path(), kRankedClock, "victim", kRankedGame));
    ASSERT_EQ(victim.status, 202) << victim.body;
    verifyQueue();
    expectVerifiedOnce(*db_, {victim.id});

    auto published = c.Get(("/api/runs/" + victim.id + "/recording").c_str());
    ASSERT_TRUE(published && published->status == 200);
    std::string copy = stolen(dir_, published->body, kEarlierBy, kEarlierClock, "Crook", {{1900, "tap Space"}});
    ASSERT_NE(copy.find("clock " + kEarlierClock), std::string::npos);
    Posted thief = postRun(c, token(kEarlierClock), copy);
    ASSERT_EQ(thief.status, 202) << thief.body;
    verifyQueue();
    auto run = server::findRun(*db_, thief.id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, "rejected");
    EXPECT_NE(run->reason.find("game 1 is already on the table: it copies run " + victim.id), std::string::npos)
        << run->reason;
    // The copy did replay as recorded: its own result says so, under another name.
    json result = json::parse(run->result, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run->result;
    EXPECT_EQ(result["verified"], true);
    EXPECT_EQ(result["games"][0]["name"], "Crook");

    auto table = server::bestGames(*db_, "easy", 10);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "Bench");
    EXPECT_EQ(table[0].runId, victim.id);
}

TEST_P(Integrity, RunsWithoutTheCardOrWithSkippedLevelsAreRefused) {
    ServerProcess server(url_, dir_.path(), {"--rate", "0"});
    auto c = server.client();
    const std::string cardless = recordRun(dir_.path(), kRankedClock, "cardless", kSkippedGame, {"--no-card"});
    ASSERT_NE(cardless.find("\ncard no\n"), std::string::npos);
    Posted refused = postRun(c, token(kRankedClock), cardless);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_NE(refused.body.find("played with the sound card"), std::string::npos) << refused.body;

    // Queued past the server's checks, as by a server of before: the
    // verifier finds it in the replay's own start.
    server::Refusal why;
    auto queued = server::queueRun(*db_, token(kRankedClock), secondsOf(kRankedClock), cardless, "127.0.0.1",
                                   std::time(nullptr), why);
    ASSERT_TRUE(queued) << why.reason;
    Posted skipped = postRun(c, token(kRankedClock), recordRun(dir_.path(), kRankedClock, "skipped", kSkippedGame));
    ASSERT_EQ(skipped.status, 202) << skipped.body;
    verifyQueue();

    const std::pair<std::string, std::string> expected[] = {
        {*queued, "must be played with the sound card"},
        {skipped.id, "game 1 skipped levels 1, 2, 3 and 4 with the hidden keys"},
    };
    for (const auto& [id, reason] : expected) {
        auto run = server::findRun(*db_, id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, "rejected") << reason;
        EXPECT_NE(run->reason.find(reason), std::string::npos) << run->reason;
    }
    EXPECT_TRUE(server::bestGames(*db_, "easy", 10).empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, Integrity, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
