// What the table must survive, on both databases: a verifier killed in the
// middle of a replay, a server killed and started again, a PostgreSQL that
// restarts under a running server and verifier. No accepted run is lost and
// none reaches the table twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;

class Reliability : public EmptyTable {
protected:
    std::string status(httplib::Client& c, const std::string& id) {
        auto r = c.Get(("/api/runs/" + id).c_str());
        return r && r->status == 200 ? json::parse(r->body)["status"].get<std::string>() : "";
    }

    // A challenge, its run recorded and posted: the run's id.
    std::string submit(httplib::Client& c, const std::string& name) {
        json ch = challenge(c);
        Posted p = postRun(c, ch["token"], recordRun(dir_.path(), ch["clock"], name));
        EXPECT_EQ(p.status, 202) << p.body;
        return p.id;
    }
};

// Whether a process with exactly this command line is alive.
bool anyProcessRuns(const std::vector<std::string>& command) {
    std::string want;
    for (const auto& a : command) want += a + '\0';
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line != want) continue;
        std::ifstream stat(e.path() / "stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (state != "Z") return true;
    }
    return false;
}

// Killed in mid-replay, in either sandbox, the verifier takes its replay
// with it; the run waits out the lease and the next verifier stores it.
TEST_P(Reliability, AVerifierKilledInMidReplayLeavesItsRunToTheNext) {
    ServerProcess server(url_, dir_.path(), kNoLimits);
    auto c = server.client();
    auto db = server::openDatabase(url_);
    std::vector<std::string> ids;
    for (std::string sandbox : {"bwrap", "none"}) {
        SCOPED_TRACE(sandbox);
        std::string id = submit(c, "run-" + sandbox);
        ids.push_back(id);
        std::filesystem::path scratch = dir_ / ("scratch-" + sandbox);
        static int stalls = 0;  // a sleep of its own for each case
        const std::string stall = "29." + std::to_string(getpid()) + std::to_string(++stalls);
        auto stalled = startVerifier(url_, scratch, {"--headless", PLUMPEDAL_STALLED_REPLAY, "--sandbox", sandbox},
                                     {"PLUMPEDAL_STALL=" + stall});
        bool started = waitFor(20, [&] {
            // In the replay's folder, in the verifier's own in the temporary folder.
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(scratch, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->path().filename() == "started") return true;
            return false;
        });
        ASSERT_TRUE(started) << readFileBytes(scratch / "verifier.log");
        EXPECT_TRUE(anyProcessRuns({"sleep", stall}));
        stalled->kill(SIGKILL);
        EXPECT_TRUE(waitFor(10, [&] {
            return !anyProcessRuns({"sleep", stall});
        })) << "the replay outlived its verifier";
        EXPECT_EQ(status(c, id), "queued");

        // Nobody else takes it while the lease holds.
        RunResult early = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
        ASSERT_EQ(early.exitCode, 0) << early.errors;
        EXPECT_EQ(status(c, id), "queued");
        // The lease runs out, as the clock would make it.
        db->query("UPDATE runs SET lease_until = 0 WHERE id = ?1", {id});
        RunResult next = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
        ASSERT_EQ(next.exitCode, 0) << next.errors;
        EXPECT_EQ(status(c, id), "verified");
        EXPECT_EQ(db->query("SELECT attempts FROM runs WHERE id = ?1", {id})[0][0], "2");
    }
    expectVerifiedOnce(*db, ids);
}

// Killed without a chance to tidy up, the server has lost nothing it
// answered 202 to, nor the challenges it gave out.
TEST_P(Reliability, AServerKilledAndStartedAgainLosesNoAcceptedRun) {
    auto server = std::make_unique<ServerProcess>(url_, dir_.path(), kNoLimits);
    std::vector<std::string> ids;
    json pending;
    {
        auto c = server->client();
        for (int i = 0; i < 3; ++i) ids.push_back(submit(c, "before-" + std::to_string(i)));
        pending = challenge(c);
    }
    server->process().kill(SIGKILL);
    server = std::make_unique<ServerProcess>(url_, dir_.path(), kNoLimits);
    auto c = server->client();
    for (const auto& id : ids) EXPECT_EQ(status(c, id), "queued") << id;
    Posted late = postRun(c, pending["token"], recordRun(dir_.path(), pending["clock"], "after"));
    ASSERT_EQ(late.status, 202) << late.body;
    ids.push_back(late.id);
    RunResult v = runProgram(PLUMPEDAL_VERIFIER, {"--db", url_, "--data", kData.string(), "--once"});
    ASSERT_EQ(v.exitCode, 0) << v.errors;
    auto db = server::openDatabase(url_);
    expectVerifiedOnce(*db, ids);
}

INSTANTIATE_TEST_SUITE_P(Databases, Reliability, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// PostgreSQL stops and starts under a running server and verifier, with a
// run in the queue: both carry on by themselves, the first request after
// the restart is served, and every run is verified once.
TEST(PostgresRestart, TheServerAndTheVerifierComeBackAndNoRunIsLost) {
    TempDir dir;
    ThrowawayPostgres cluster{ThrowawayPostgres::OwnCluster{}};  // restarted below: not the run's
    if (cluster.url().empty()) GTEST_SKIP() << "no PostgreSQL: " << cluster.whyNot();
    std::string url = cluster.url();
    ServerProcess server(url, dir.path(), kNoLimits);
    auto c = server.client();
    auto verifier = startVerifier(url, dir / "scratch");
    auto verified = [&](const std::string& id) {
        return waitFor(60, [&] {
            auto r = c.Get(("/api/runs/" + id).c_str());
            return r && r->status == 200 && json::parse(r->body)["status"] == "verified";
        });
    };
    auto first = [&](const std::string& name) {
        json ch = challenge(c);
        return std::pair{ch, recordRun(dir.path(), ch["clock"], name)};
    };
    std::vector<std::string> ids;
    auto [a, aRec] = first("a");
    ids.push_back(postRun(c, a["token"], aRec).id);
    ASSERT_TRUE(verified(ids[0])) << readFileBytes(dir / "scratch" / "verifier.log");
    auto [b, bRec] = first("b");
    auto [late, lateRec] = first("late");
    ids.push_back(postRun(c, b["token"], bRec).id);

    cluster.restart();
    ASSERT_TRUE(cluster.whyNot().empty()) << cluster.whyNot();
    Posted after = postRun(c, late["token"], lateRec);
    EXPECT_EQ(after.status, 202) << after.body;
    ids.push_back(after.id);
    for (const auto& id : ids)
        EXPECT_TRUE(verified(id)) << id << "\n" << readFileBytes(dir / "scratch" / "verifier.log");
    EXPECT_TRUE(verifier->running());
    EXPECT_TRUE(server.process().running());
    auto db = server::openDatabase(url);
    expectVerifiedOnce(*db, ids);
}

}  // namespace
