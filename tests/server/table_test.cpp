// The online table on both databases: the queue's leases and the one-use
// tokens in the store, then the whole path through the programs: a
// challenge, a recording made at its clock, every refusal, a verifier in
// its sandbox, the table and the page.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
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

// The cluster is a function-local static, so initdb runs when the first postgres case asks for it,
// and the later ones share that one cluster until the program ends.
ThrowawayPostgres& postgres() {
    static ThrowawayPostgres cluster;
    return cluster;
}

class Table : public ::testing::TestWithParam<std::string> {
protected:
    // The skip for a missing PostgreSQL returns from here with db_ still null, and googletest then
    // leaves the test body out. A SQLite case needs no cleaning, as its file lies in the fixture's
    // own folder.
    void SetUp() override {
        if (GetParam() == "postgres") {
            if (postgres().url().empty()) GTEST_SKIP() << "no PostgreSQL: " << postgres().whyNot();
            url_ = postgres().url();
            auto db = server::openDatabase(url_);
            // The cluster outlives each test, so the last one's tables are still in it. CASCADE
            // takes them along with the schema, which must exist again before migrate() can create
            // tables in it.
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
        server::Refusal why;
        auto id = server::queueRun(*db_, c.token, clock, recording, "127.0.0.1", 10, why);
        EXPECT_TRUE(id) << why.reason;
        return id.value_or("");
    }

    // Members are destroyed in reverse order, so the connection in db_ goes before dir_, which
    // holds its file.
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
    using Kind = server::RefusalKind;
    server::Refusal why;
    // Another clock leaves the token for the right recording.
    EXPECT_FALSE(server::queueRun(*db_, c.token, 101, "x", "a", 10, why));
    EXPECT_EQ(why.reason, "the recording's start clock is not its token's");
    EXPECT_EQ(why.kind, Kind::Unreadable);
    EXPECT_TRUE(server::queueRun(*db_, c.token, 100, "x", "a", 10, why)) << why.reason;
    EXPECT_FALSE(server::queueRun(*db_, c.token, 100, "x", "a", 10, why));
    EXPECT_EQ(why.reason, "the token was used already");
    EXPECT_EQ(why.kind, Kind::TokenUsed);
    server::Challenge late{server::randomToken(), 100, 50};
    server::storeChallenge(*db_, late, "a");
    EXPECT_FALSE(server::queueRun(*db_, late.token, 100, "x", "a", 51, why));
    EXPECT_EQ(why.reason, "the token has expired");
    EXPECT_EQ(why.kind, Kind::Gone);
    EXPECT_FALSE(server::queueRun(*db_, server::randomToken(), 100, "x", "a", 10, why));
    EXPECT_EQ(why.reason, "unknown token");
    EXPECT_EQ(why.kind, Kind::NotFound);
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

// However its verifiers fail on it, dying (the lease runs out) or giving
// it back, a run is tried kMaxAttempts times and then rejected: a run
// that always fails never holds the verifiers for ever.
TEST_P(Table, ARunThatKeepsFailingItsVerifiersIsRejected) {
    for (bool givenBack : {false, true}) {
        SCOPED_TRACE(givenBack ? "given back" : "lease ran out");
        std::string id = queued();
        for (int i = 0; i < server::kMaxAttempts; ++i) {
            auto claim = server::claimRun(*db_, "w", 100 + 100 * i, 60);
            ASSERT_TRUE(claim);
            EXPECT_EQ(claim->id, id);
            if (givenBack) server::releaseRun(*db_, id, "w", true);
        }
        EXPECT_FALSE(server::claimRun(*db_, "w", 1000, 60));
        auto run = server::findRun(*db_, id);
        EXPECT_EQ(run->status, "rejected");
        EXPECT_EQ(run->reason, "the verifiers failed on it");
    }
    // A failure of the verifier's own gives the attempt back, however often.
    std::string id = queued();
    for (int i = 0; i < 2 * server::kMaxAttempts; ++i) {
        auto claim = server::claimRun(*db_, "w", 2000 + i, 60);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->attempts, 1);
        server::releaseRun(*db_, id, "w", false);
    }
    EXPECT_EQ(server::findRun(*db_, id)->status, "queued");
}

TEST_P(Table, TheQueueHandsEachRunToOneWorker) {
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) queued();
    // One list per worker, so the threads share no vector and need no lock. Each also opens its
    // own connection, and all claim at time 100, so no lease can run out and hand a run on.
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
    // Both numbers are needed: one run taken twice and another missed would still count 40, but
    // leave 39 distinct ids.
    EXPECT_EQ(count, std::size_t{kRuns});
    EXPECT_EQ(all.size(), std::size_t{kRuns});
}

// Clients take turns: the next run is the oldest of the client served
// longest ago, whatever the others queued first; an IPv6 /64 is one client.
TEST_P(Table, ClientsTakeTurnsInTheQueue) {
    const std::pair<std::string, std::string> posts[] = {
        {"a1", "2001:db8::1"}, {"a2", "2001:db8::2"}, {"a3", "2001:db8::3"},
        {"b1", "10.0.0.2"},    {"b2", "10.0.0.2"},    {"c1", "10.0.0.3"},
    };
    std::map<std::string, std::string> runOf;
    std::int64_t at = 10;
    for (const auto& [name, address] : posts) {
        server::Challenge c{server::randomToken(), 3600, 1000};
        server::storeChallenge(*db_, c, address);
        server::Refusal why;
        auto id = server::queueRun(*db_, c.token, 3600, "clock 01:00:00\n", address, at++, why);
        ASSERT_TRUE(id) << why.reason;
        runOf[*id] = name;
    }
    std::vector<std::string> order;
    while (auto claim = server::claimRun(*db_, "w", 100, 60)) order.push_back(runOf[claim->id]);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
}

// What one client may hold at once: live tokens (an expired one no longer
// counts), runs waiting for a verdict and bytes posted in a day; each
// refusal names its limit, leaves the token as it was and holds no other
// client back.
TEST_P(Table, EachClientHoldsItsShareAndNoMore) {
    const server::ClientLimits limits{2, 2, 1000};
    auto draw = [&](const std::string& client, std::int64_t issued) {
        server::Challenge c{server::randomToken(), 3600, issued + 100, issued};
        auto why = server::storeChallenge(*db_, c, client, limits);
        EXPECT_TRUE(!why || why->kind == server::RefusalKind::OverShare);
        return why ? "refused: " + why->reason : c.token;
    };
    std::vector<std::string> tokens = {draw("10.0.0.1", 5), draw("10.0.0.1", 5)};
    std::string third = draw("10.0.0.1", 5);
    EXPECT_EQ(third,
              "refused: this address has 2 challenges it has not used yet: post a run with one of them, or "
              "wait until one expires");
    EXPECT_EQ(draw("10.0.0.2", 5).size(), 32u) << "another client is not held back";

    auto post = [&](const std::string& token, std::size_t bytes, std::int64_t now) {
        server::Refusal why;
        auto id = server::queueRun(*db_, token, 3600, std::string(bytes, 'x'), "10.0.0.1", now, why, limits);
        EXPECT_TRUE(id || why.kind == server::RefusalKind::OverShare);
        return id ? *id : "refused: " + why.reason;
    };
    std::vector<std::string> more = {draw("10.0.0.1", 106), draw("10.0.0.1", 106)};
    EXPECT_EQ(more[1].size(), 32u) << "expired tokens are not live: " << more[1];
    EXPECT_EQ(post(more[0], 100, 110).size(), 32u);
    EXPECT_EQ(post(more[1], 100, 110).size(), 32u);
    std::string token = draw("10.0.0.1", 110);
    EXPECT_EQ(post(token, 100, 110),
              "refused: this address has 2 runs waiting for their verdict: post again once one has it");
    auto settle = [&] {
        auto claim = server::claimRun(*db_, "w", 110, 60);
        ASSERT_TRUE(claim);
        ASSERT_TRUE(server::finishRun(*db_, claim->id, "w", {false, "no", "", {}}));
    };
    settle();
    EXPECT_EQ(post(token, 700, 110).size(), 32u) << "the refused token is still good";
    settle();
    EXPECT_EQ(post(draw("10.0.0.1", 110), 200, 110),
              "refused: this address has posted 900 bytes of recordings in the last 24 hours, and the table takes "
              "1000 bytes a day from one: try again later");
    EXPECT_EQ(post(draw("10.0.0.1", 110 + 24 * 3600), 200, 110 + 24 * 3600).size(), 32u) << "a day later";
}

// A token that cannot be taken is refused for itself before any share is
// counted: a run posted again with the token it was taken with hears that
// it is in (409), not that its client has runs waiting and should post
// again later, and a token expired or unknown is not worth waiting for.
// Only a token that could be taken waits for the client's share, and is
// left as it was.
TEST_P(Table, ATokensOwnRefusalComesBeforeTheClientsShare) {
    using Kind = server::RefusalKind;
    const std::pair<const char*, server::ClientLimits> shares[] = {{"one run waiting", {0, 1, 0}},
                                                                   {"one byte a day", {0, 0, 1}}};
    for (const auto& [share, limits] : shares) {
        SCOPED_TRACE(share);
        const std::string client = std::string("10.0.0.") + (limits.outstandingRuns ? "1" : "2");
        server::Challenge used{server::randomToken(), 3600, 1000}, late{server::randomToken(), 3600, 50},
            fresh{server::randomToken(), 3600, 1000};
        for (const auto* c : {&used, &late, &fresh}) ASSERT_FALSE(server::storeChallenge(*db_, *c, client, limits));
        server::Refusal why;
        ASSERT_TRUE(server::queueRun(*db_, used.token, 3600, "x", client, 100, why, limits)) << why.reason;
        const struct {
            const char* what;
            std::string token;
            std::uint32_t clock;
            Kind kind;
        } cases[] = {
            {"the token of the run waiting", used.token, 3600, Kind::TokenUsed},
            {"the same, another clock", used.token, 7200, Kind::TokenUsed},
            {"an expired token", late.token, 3600, Kind::Gone},
            {"an unknown token", server::randomToken(), 3600, Kind::NotFound},
            {"a token that could be taken", fresh.token, 3600, Kind::OverShare},
        };
        for (const auto& k : cases) {
            why = {};
            EXPECT_FALSE(server::queueRun(*db_, k.token, k.clock, "x", client, 100, why, limits)) << k.what;
            EXPECT_EQ(why.kind, k.kind) << k.what << ": " << why.reason;
        }
        EXPECT_EQ(db_->query("SELECT used FROM challenges WHERE token = ?1", {fresh.token})[0][0], "0");
    }
}

// Storage is bounded as challenges come: a challenge that expired unused
// goes (a used one stays with its run), and so does the recording of a run
// rejected a day ago, its verdict kept; a verified run keeps its recording.
TEST_P(Table, HousekeepingDropsExpiredChallengesAndOldRejectedRecordings) {
    const std::int64_t day = server::kRejectedRecordingSeconds;
    auto challenge = [&](std::int64_t expires, std::int64_t issued) {
        server::Challenge c{server::randomToken(), 3600, expires, issued};
        EXPECT_FALSE(server::storeChallenge(*db_, c, "10.0.0.1"));
        return c.token;
    };
    auto run = [&](std::int64_t submitted, bool verified) {
        server::Refusal why;
        std::string token = challenge(submitted + 100, 0);
        auto id = server::queueRun(*db_, token, 3600, "clock 01:00:00\n", "10.0.0.1", submitted, why);
        EXPECT_TRUE(id) << why.reason;
        auto claim = server::claimRun(*db_, "w", submitted, 60);
        EXPECT_TRUE(claim && claim->id == *id);
        EXPECT_TRUE(server::finishRun(*db_, *id, "w", {verified, verified ? "" : "no game", "{}", {}}));
        return *id;
    };
    const std::string rejectedOld = run(10, false), verifiedOld = run(11, true), rejectedNew = run(day, false);
    const std::string unusedOld = challenge(100, 0), unusedNew = challenge(day + 500, 0);
    challenge(day + 1000, day + 20);

    auto has = [&](const std::string& token) {
        return !db_->query("SELECT token FROM challenges WHERE token = ?1", {token}).empty();
    };
    EXPECT_FALSE(has(unusedOld));
    EXPECT_TRUE(has(unusedNew));
    EXPECT_EQ(server::runRecording(*db_, rejectedOld), "");
    EXPECT_EQ(server::findRun(*db_, rejectedOld)->reason, "no game");
    EXPECT_EQ(server::runRecording(*db_, verifiedOld), "clock 01:00:00\n");
    EXPECT_EQ(server::runRecording(*db_, rejectedNew), "clock 01:00:00\n");
    EXPECT_EQ(db_->query("SELECT COUNT(*) FROM runs")[0][0], "3") << "runs keep their tokens' rows";
}

// A step is known by its number: a table that had a later step before an
// earlier one (from branches that each added one) gets the earlier one
// still, and each step once.
TEST_P(Table, AStepAMigrationMissedIsTakenWhateverCameAfterIt) {
    const int newest = server::schemaVersion(*db_);
    db_->query("DROP TABLE ghosts");
    db_->query("DELETE FROM schema_version WHERE version = 6");
    ASSERT_EQ(server::schemaVersion(*db_), newest);
    server::migrate(*db_);
    EXPECT_TRUE(db_->query("SELECT COUNT(*) FROM ghosts")[0][0]) << "the missed step is taken";
    auto versions = db_->query("SELECT COUNT(*), COUNT(DISTINCT version) FROM schema_version");
    EXPECT_EQ(versions[0][0], versions[0][1]);
    EXPECT_EQ(server::schemaVersion(*db_), newest);
    server::migrate(*db_);  // and nothing a second time
}

// A table from before fingerprints and clients' shares takes them on with
// its games and runs as they were: its games' fingerprints are none, and
// never clash with each other or a new one; its runs count under their
// address with the bytes they hold, and are claimed as any other.
TEST_P(Table, ATableOfBeforeKeepsItsGamesAndRuns) {
    const int newest = server::schemaVersion(*db_);
    for (const char* t : {"ghosts", "games", "runs", "challenges", "daily_clocks", "schema_version"})
        db_->query(std::string("DROP TABLE ") + t);
    server::migrate(*db_, 2);
    ASSERT_EQ(server::schemaVersion(*db_), 2);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        std::string token = server::randomToken(), id = server::randomToken();
        db_->query("INSERT INTO challenges (token, clock, expires, used, client) VALUES (?1, 3600, 1000, 1, '::1')",
                   {token});
        db_->query(
            "INSERT INTO runs (id, token, clock, client, recording, status, submitted) "
            "VALUES (?1, ?2, 3600, '127.0.0.9', 'clock 01:00:00\n', ?3, 10)",
            {id, token, std::string(i < 2 ? "verified" : "queued")});
        if (i < 2)
            db_->query(
                "INSERT INTO games (run_id, game, difficulty, score, result, levels, finished, rank, name) "
                "VALUES (?1, 1, 'easy', 300, 300, 1, 0, 1, 'Old')",
                {id});
        ids.push_back(id);
    }
    server::migrate(*db_);
    EXPECT_EQ(server::schemaVersion(*db_), newest);
    auto shares = db_->query("SELECT client_key, bytes FROM runs WHERE id = ?1", {ids[2]});
    EXPECT_EQ(shares[0][0].value_or(""), "127.0.0.9");
    EXPECT_EQ(shares[0][1].value_or(""), "15");
    EXPECT_FALSE(server::findRun(*db_, ids[0])->player) << "no player's name was given before";
    server::Challenge probe{server::randomToken(), 3600, 1000};
    ASSERT_FALSE(server::storeChallenge(*db_, probe, "127.0.0.9"));
    server::Refusal why;
    EXPECT_FALSE(server::queueRun(*db_, probe.token, 3600, "x", "127.0.0.9", 10, why, {0, 1, 0}));
    EXPECT_EQ(why.kind, server::RefusalKind::OverShare) << why.reason;
    auto last = server::claimRun(*db_, "w", 100, 60);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, ids[2]);
    EXPECT_TRUE(server::finishRun(*db_, last->id, "w",
                                  {true, "", "{}", {{"easy", 150, 150, 1, 0, false, "New", std::string(32, 'c')}}}));
    EXPECT_EQ(server::findRun(*db_, last->id)->status, "verified");
    auto best = server::bestGames(*db_, "easy", 10);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].name, "Old");
    EXPECT_EQ(best[0].player, std::nullopt);
    EXPECT_EQ(server::findRun(*db_, best[0].runId)->player, std::nullopt);
    EXPECT_TRUE(server::bestGames(*db_, "easy", 10, std::string("1970-01-01")).empty())
        << "runs of before are no day's";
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
