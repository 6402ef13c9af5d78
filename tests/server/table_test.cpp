// The online table on both databases: the queue's leases and the one-use
// tokens in the store, then the whole path through the programs: a
// challenge, a recording made at its clock, every refusal, a verifier in
// its sandbox, the table and the page.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/throwaway_postgres.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;
using nlohmann::json;

ThrowawayPostgres& postgres() {
    static ThrowawayPostgres cluster;
    return cluster;
}

class Table : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") {
            if (postgres().url().empty()) GTEST_SKIP() << "no PostgreSQL: " << postgres().whyNot();
            url_ = postgres().url();
            auto db = server::openDatabase(url_);
            db->query("DROP SCHEMA public CASCADE");
            db->query("CREATE SCHEMA public");
        } else {
            url_ = (dir_ / "table.sqlite").string();
        }
        db_ = server::openDatabase(url_);
        server::migrate(*db_);
    }

    std::string queued(std::uint32_t clock = 3600, const std::string& recording = "clock 01:00:00\n") {
        server::Challenge c{server::randomToken(), clock, 1000};
        server::storeChallenge(*db_, c, "127.0.0.1");
        std::string why;
        auto id = server::queueRun(*db_, c.token, clock, recording, "127.0.0.1", 10, why);
        EXPECT_TRUE(id) << why;
        return id.value_or("");
    }

    TempDir dir_;
    std::string url_;
    std::unique_ptr<server::Database> db_;
};

TEST_P(Table, MigratingTwiceChangesNothing) {
    int version = server::schemaVersion(*db_);
    EXPECT_GE(version, 1);
    auto other = server::openDatabase(url_);
    server::migrate(*other);
    EXPECT_EQ(server::schemaVersion(*db_), version);
}

TEST_P(Table, TokensAreTakenOnceBeforeTheyExpire) {
    server::Challenge c{server::randomToken(), 100, 50};
    server::storeChallenge(*db_, c, "a");
    std::string why;
    // Another clock leaves the token for the right recording.
    EXPECT_FALSE(server::queueRun(*db_, c.token, 101, "x", "a", 10, why));
    EXPECT_EQ(why, "the recording's start clock is not its token's");
    EXPECT_TRUE(server::queueRun(*db_, c.token, 100, "x", "a", 10, why)) << why;
    EXPECT_FALSE(server::queueRun(*db_, c.token, 100, "x", "a", 10, why));
    EXPECT_EQ(why, "the token was used already");
    server::Challenge late{server::randomToken(), 100, 50};
    server::storeChallenge(*db_, late, "a");
    EXPECT_FALSE(server::queueRun(*db_, late.token, 100, "x", "a", 51, why));
    EXPECT_EQ(why, "the token has expired");
    EXPECT_FALSE(server::queueRun(*db_, server::randomToken(), 100, "x", "a", 10, why));
    EXPECT_EQ(why, "unknown token");
    EXPECT_EQ(server::queueCounts(*db_).queued, 1);
}

// A worker killed mid-run leaves its run to the next when the lease ends;
// when it comes back, its verdict is refused, so the game is in the table once.
TEST_P(Table, ALostLeaseStoresNothingAndTheGameIsCountedOnce) {
    std::string id = queued();
    auto first = server::claimRun(*db_, "one", 100, 60);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, id);
    EXPECT_FALSE(server::claimRun(*db_, "two", 159, 60)) << "the lease still holds";
    auto second = server::claimRun(*db_, "two", 161, 60);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->attempts, 2);
    server::Verdict v{true, "", "{}", {{"easy", 150, 150, 1, 0, false, "Åse", ""}}};
    EXPECT_TRUE(server::finishRun(*db_, id, "two", v));
    EXPECT_FALSE(server::finishRun(*db_, id, "one", v));
    auto best = server::bestGames(*db_, "easy", 10);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].name, "Åse");
    EXPECT_EQ(server::findRun(*db_, id)->status, "verified");
}

TEST_P(Table, ARunThatKeepsKillingItsVerifiersIsRejected) {
    std::string id = queued();
    for (int i = 0; i < server::kMaxAttempts; ++i) ASSERT_TRUE(server::claimRun(*db_, "w", 100 + 100 * i, 60));
    EXPECT_FALSE(server::claimRun(*db_, "w", 1000, 60));
    EXPECT_EQ(server::findRun(*db_, id)->status, "rejected");
}

TEST_P(Table, TheQueueHandsEachRunToOneWorker) {
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) queued();
    std::vector<std::vector<std::string>> taken(4);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            auto db = server::openDatabase(url_);
            while (auto c = server::claimRun(*db, "w" + std::to_string(w), 100, 60)) taken[w].push_back(c->id);
        });
    for (auto& t : workers) t.join();
    std::set<std::string> all;
    std::size_t count = 0;
    for (const auto& t : taken) {
        count += t.size();
        all.insert(t.begin(), t.end());
    }
    EXPECT_EQ(count, std::size_t{kRuns});
    EXPECT_EQ(all.size(), std::size_t{kRuns});
}

// A table from before fingerprints takes them on with its games as they
// were: theirs are none, and never clash with each other or a new one.
TEST_P(Table, ATableOfBeforeFingerprintsKeepsItsGames) {
    db_->query("DROP INDEX games_fingerprint");
    db_->query("ALTER TABLE games DROP COLUMN fingerprint");
    db_->query("DELETE FROM schema_version WHERE version = 3");
    std::vector<std::string> ids = {queued(), queued(), queued()};
    for (int i = 0; i < 2; ++i) {
        auto c = server::claimRun(*db_, "w", 100, 60);
        ASSERT_TRUE(c);
        db_->query("UPDATE runs SET status = 'verified', worker = NULL WHERE id = ?1", {c->id});
        db_->query(
            "INSERT INTO games (run_id, game, difficulty, score, result, levels, finished, rank, name) "
            "VALUES (?1, 1, 'easy', 300, 300, 1, 0, 1, 'Old')",
            {c->id});
    }
    server::migrate(*db_);
    EXPECT_EQ(server::schemaVersion(*db_), 3);
    auto last = server::claimRun(*db_, "w", 100, 60);
    ASSERT_TRUE(last);
    EXPECT_TRUE(server::finishRun(*db_, last->id, "w",
                                  {true, "", "{}", {{"easy", 150, 150, 1, 0, false, "New", std::string(32, 'c')}}}));
    EXPECT_EQ(server::findRun(*db_, last->id)->status, "verified");
    EXPECT_EQ(server::bestGames(*db_, "easy", 10).size(), 3u);
}

// A game is on the table once: its fingerprint again is stored rejected,
// naming the run that has it, also when several verifiers decide at the
// same moment; games from before fingerprints (none) never clash.
TEST_P(Table, AGameIsOnTheTableOnce) {
    const std::string mark(32, 'a'), other(32, 'b');
    auto verdict = [](const std::string& fingerprint, const std::string& name) {
        return server::Verdict{true, "", "{}", {{"easy", 150, 150, 1, 0, false, name, fingerprint}}};
    };
    std::string first = queued(), copy = queued(), old = queued(), older = queued();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(server::claimRun(*db_, "w", 100, 60));
    EXPECT_TRUE(server::finishRun(*db_, first, "w", verdict(mark, "Bench")));
    EXPECT_TRUE(server::finishRun(*db_, copy, "w", verdict(mark, "Crook")));
    EXPECT_TRUE(server::finishRun(*db_, old, "w", verdict("", "Old")));
    EXPECT_TRUE(server::finishRun(*db_, older, "w", verdict("", "Older")));
    auto run = server::findRun(*db_, copy);
    EXPECT_EQ(run->status, "rejected");
    EXPECT_NE(run->reason.find("copies run " + first), std::string::npos) << run->reason;
    EXPECT_EQ(server::findRun(*db_, old)->status, "verified");
    EXPECT_EQ(server::findRun(*db_, older)->status, "verified");
    std::set<std::string> names;
    for (const auto& e : server::bestGames(*db_, "easy", 10)) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"Bench", "Old", "Older"}));

    // Eight verifiers store the same new game at once: one has it.
    constexpr int kRuns = 8;
    std::vector<std::string> ids;
    for (int i = 0; i < kRuns; ++i) ids.push_back(queued());
    for (int i = 0; i < kRuns; ++i) ASSERT_TRUE(server::claimRun(*db_, "w", 100, 60));
    std::vector<std::thread> workers;
    std::atomic<int> ready = 0;
    for (const std::string& id : ids)
        workers.emplace_back([&, id] {
            auto db = server::openDatabase(url_);
            for (++ready; ready < kRuns;) std::this_thread::yield();
            EXPECT_TRUE(server::finishRun(*db, id, "w", verdict(other, "Same")));
        });
    for (auto& t : workers) t.join();
    std::string holder;
    int verified = 0;
    for (const std::string& id : ids)
        if (server::findRun(*db_, id)->status == "verified") {
            ++verified;
            holder = id;
        }
    ASSERT_EQ(verified, 1);
    for (const std::string& id : ids) {
        if (id == holder) continue;
        EXPECT_NE(server::findRun(*db_, id)->reason.find("copies run " + holder), std::string::npos) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, Table, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
