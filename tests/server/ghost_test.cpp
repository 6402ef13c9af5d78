// A verified run's ghost, through the programs on both databases: the
// verifier keeps the face's path its replay made, byte for byte what
// plumpedal-headless --ghost writes of the same recording, and
// GET /api/runs/ID/ghost serves it; a run unknown, still queued or not
// verified has none, nor has a run verified before ghosts were kept.
#include <gtest/gtest.h>

#include <span>

#include "hosts/session/ghost_path.h"
#include "server/ghost_store.h"
#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/table_games.h"

namespace {

using namespace table_test;
using namespace table_games;

class Ghosts : public MigratedTable {};

TEST_P(Ghosts, AVerifiedRunsGhostIsKeptAndServed) {
    ServerProcess server(url_, dir_.path(), {"--rate", "0"});
    auto c = server.client();
    const std::string rec = recordRun(dir_.path(), kRankedClock, "ranked", kRankedGame);
    Posted run = postRun(c, token(12 * 3600 + 34 * 60 + 56), rec);
    ASSERT_EQ(run.status, 202) << run.body;
    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
    ASSERT_EQ(v.exitCode, 0) << v.errors;
    expectVerifiedOnce(*db_, {run.id});
    Posted queued = postRun(c, token(12 * 3600 + 34 * 60 + 56), recordRun(dir_.path(), kRankedClock, "other"));
    ASSERT_EQ(queued.status, 202) << queued.body;

    // What the player's own headless host makes of the same recording.
    dir_.write("mine.rec", rec);
    RunResult local = runHeadless({"--data", kData.string(), "--replay", (dir_ / "mine.rec").string(), "--ghost",
                                   (dir_ / "mine.ghost").string()});
    ASSERT_EQ(local.exitCode, 1) << local.errors;
    const std::string mine = readFileBytes(dir_ / "mine.ghost");

    auto served = c.Get(("/api/runs/" + run.id + "/ghost").c_str());
    ASSERT_TRUE(served);
    ASSERT_EQ(served->status, 200) << served->body;
    EXPECT_EQ(served->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(served->body, mine);
    auto path = hosts::session::readGhost(
        std::span(reinterpret_cast<const std::uint8_t*>(served->body.data()), served->body.size()));
    ASSERT_EQ(path.games.size(), 1u);
    EXPECT_EQ(path.games[0].levels.size(), 2u);  // the ranked game leaves in its second level
    EXPECT_LT(served->body.size(), 8000u);

    // None for a run unknown, one still queued, one not verified.
    for (const std::string& id : {server::randomToken(), queued.id}) {
        auto none = c.Get(("/api/runs/" + id + "/ghost").c_str());
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, 404) << id << ": " << none->body;
    }
    db_->query("UPDATE runs SET status = 'rejected' WHERE id = ?1", {run.id});
    EXPECT_EQ(c.Get(("/api/runs/" + run.id + "/ghost").c_str())->status, 404);
    EXPECT_FALSE(server::runGhost(*db_, run.id));
}

// A run verified before ghosts were kept has none; its table goes on.
TEST_P(Ghosts, ARunOfBeforeHasNoGhost) {
    db_.reset();
    std::string skip;
    std::filesystem::create_directories(dir_.path() / "before");
    url_ = emptyDatabase(GetParam(), dir_.path() / "before", skip);
    db_ = server::openDatabase(url_);
    // A table of before the ghosts' step, and of the steps after it: a
    // step is taken by its number, whatever came after it.
    server::migrate(*db_);
    db_->query("DROP TABLE ghosts");
    db_->query("DELETE FROM schema_version WHERE version = 6");
    std::string t = token(0);
    server::Refusal why;
    auto id = server::queueRun(*db_, t, 0, "x", "127.0.0.1", 1, why);
    ASSERT_TRUE(id) << why.reason;
    ASSERT_TRUE(server::claimRun(*db_, "w", 1, 60));
    ASSERT_TRUE(server::finishRun(*db_, *id, "w", {true, "", "{}", {}}));
    server::migrate(*db_);
    EXPECT_GE(server::schemaVersion(*db_), 6);
    EXPECT_FALSE(server::runGhost(*db_, *id));
    // A ghost that is not one a game reads is never served.
    server::storeGhost(*db_, *id, "PLGH\x01\x05");
    EXPECT_FALSE(server::runGhost(*db_, *id));
}

INSTANTIATE_TEST_SUITE_P(Databases, Ghosts, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
