// Each client's share of the table, through the programs on both
// databases: one address that floods the queue with long runs is held to
// its caps and takes its turn, so another's run is verified within
// seconds; recordings are kept as the game writes them, and a rejected
// run's goes after a day.
#include <gtest/gtest.h>

#include <thread>

#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;

// The honest run's deadline: one flood run's turn and its own. The
// sanitizers make every replay several times as slow.
#ifdef PLUMPEDAL_SANITIZED
constexpr double kHonestWait = 60;
#else
constexpr double kHonestWait = 10;
#endif

class Shares : public EmptyTable {};

// A request as from `address`: behind --trust-proxy the proxy names it.
httplib::Headers from(const std::string& address) { return {{"X-Forwarded-For", address}}; }

// Twenty minutes idling in the intro at `clock`: about 2.5 s of a verifier.
std::string idleRun(const TempDir& dir, const std::string& clock, const std::string& name) {
    std::filesystem::path data = dir / name;
    std::filesystem::create_directories(data);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        std::filesystem::copy_file(kData / f, data / f);
    dir.write(name + ".keys", "100 release LCtrl\n");
    RunResult r = runHeadless({"--data", data.string(), "--script", (dir / (name + ".keys")).string(), "--clock", clock,
                               "--until", "83000", "--record", (dir / (name + ".rec")).string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return readFileBytes(dir / (name + ".rec"));
}

TEST_P(Shares, AFloodOfLongRunsFromOneAddressLeavesAnotherRunVerifiedWithinSeconds) {
    constexpr int kFlood = 8;
    ServerProcess server(url_, dir_.path(), {"--trust-proxy"});
    auto c = server.client();
    // The flood draws challenges until it is refused, then posts a long
    // run with each.
    std::vector<json> tokens;
    std::string refusal;
    for (int i = 0; i < kFlood && refusal.empty(); ++i) {
        auto r = c.Post("/api/challenge", from("10.0.0.1"), "", "application/json");
        ASSERT_TRUE(r);
        if (r->status == 200)
            tokens.push_back(json::parse(r->body));
        else
            refusal = std::to_string(r->status) + " " + r->body;
    }
    EXPECT_EQ(refusal,
              "429 {\"error\":\"this address has 4 challenges it has not used yet: post a run with one of "
              "them, or wait until one expires\"}\n");
    std::vector<std::string> runs(tokens.size());
    std::vector<std::thread> recorders;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        recorders.emplace_back([&, i] { runs[i] = idleRun(dir_, tokens[i]["clock"], "flood" + std::to_string(i)); });
    for (auto& t : recorders) t.join();
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto r = c.Post(("/api/runs?token=" + tokens[i]["token"].get<std::string>()).c_str(), from("10.0.0.1"), runs[i],
                        "text/plain");
        ASSERT_TRUE(r);
        answers.push_back(std::to_string(r->status) + (r->status == 202 ? "" : " " + r->body));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"202", "202", "202",
                                                 "429 {\"error\":\"this address has 3 runs waiting for their "
                                                 "verdict: post again once one has it\"}\n"}));

    auto r = c.Post("/api/challenge", from("10.0.0.2"), "", "application/json");
    ASSERT_TRUE(r && r->status == 200);
    json honest = json::parse(r->body);
    r = c.Post(("/api/runs?token=" + honest["token"].get<std::string>()).c_str(), from("10.0.0.2"),
               recordRun(dir_.path(), honest["clock"], "honest"), "text/plain");
    ASSERT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
    const std::string id = json::parse(r->body)["id"];

    auto verifier = startVerifier(url_, dir_ / "scratch");
    auto db = server::openDatabase(url_);
    EXPECT_TRUE(waitFor(kHonestWait,
                        [&] {
                            return server::findRun(*db, id)->status != "queued" &&
                                   server::findRun(*db, id)->status != "verifying";
                        }))
        << "the honest run still waits; the verifier: " << readFileBytes(dir_ / "scratch" / "verifier.log");
    expectVerifiedOnce(*db, {id});
}

// A recording is kept as the game writes it: one the game wrote is kept
// byte for byte; comments, blank lines and spaces added to it are dropped,
// and what is kept verifies. A rejected run's recording goes after a day,
// its verdict kept.
TEST_P(Shares, RecordingsAreKeptAsTheGameWritesThemAndARejectedOneForADay) {
    ServerProcess server(url_, dir_.path(), kNoLimits);
    auto c = server.client();
    json plain = challenge(c), padded = challenge(c), bad = challenge(c);
    const std::string written = recordRun(dir_.path(), plain["clock"], "plain");
    const std::string other = recordRun(dir_.path(), padded["clock"], "padded");
    std::string commented = "# mine, all mine\n\n";
    for (std::size_t at = 0, end; (end = other.find('\n', at)) != std::string::npos; at = end + 1)
        commented += "  " + other.substr(at, end - at) + "   # an aside\r\n";
    Posted kept = postRun(c, plain["token"], written), stripped = postRun(c, padded["token"], commented);
    ASSERT_EQ(kept.status, 202) << kept.body;
    ASSERT_EQ(stripped.status, 202) << stripped.body;
    // Its screen at the end is not the one the replay shows.
    std::string wrong = recordRun(dir_.path(), bad["clock"], "bad");
    std::size_t screen = wrong.find("result screen ") + 14;
    wrong[screen] = wrong[screen] == '0' ? '1' : '0';
    Posted rejected = postRun(c, bad["token"], wrong);
    ASSERT_EQ(rejected.status, 202) << rejected.body;
    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
    EXPECT_EQ(v.exitCode, 0) << v.errors;

    auto db = server::openDatabase(url_);
    expectVerifiedOnce(*db, {kept.id, stripped.id});
    auto recording = [&](const std::string& id) {
        auto r = c.Get(("/api/runs/" + id + "/recording").c_str());
        return r ? std::to_string(r->status) + " " + r->body : "no answer";
    };
    EXPECT_EQ(recording(kept.id), "200 " + written);
    EXPECT_EQ(recording(stripped.id), "200 " + other);
    EXPECT_EQ(server::findRun(*db, rejected.id)->status, "rejected");
    EXPECT_EQ(recording(rejected.id).substr(0, 4), "200 ") << "kept for its day";

    // A day on, the next challenge's housekeeping takes it.
    db->query("UPDATE runs SET submitted = submitted - ?1 WHERE id <> ?2",
              {server::kRejectedRecordingSeconds + 1, kept.id});
    challenge(c);
    EXPECT_EQ(recording(rejected.id),
              "410 {\"error\":\"a rejected run's recording is kept for a day only: its verdict stays\"}\n");
    EXPECT_EQ(recording(stripped.id), "200 " + other) << "a verified run keeps its recording";
    auto run = c.Get(("/api/runs/" + rejected.id).c_str());
    ASSERT_TRUE(run && run->status == 200);
    EXPECT_EQ(json::parse(run->body)["status"], "rejected");
    EXPECT_FALSE(json::parse(run->body)["reason"].get<std::string>().empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, Shares, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
