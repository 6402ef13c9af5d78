// The table under load on loopback, bounded: 8 clients post 200 runs while
// 4 verifiers clear the queue. Every run is verified, none lost, none
// counted twice. Connections kept open by many clients (browsers do) leave
// room for everyone. (Its speed is bench/table_bench's, not this test's.)
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/server/table_processes.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;

class Load : public EmptyTable {};

TEST_P(Load, EightClientsPostTwoHundredRunsAndEachIsVerifiedOnce) {
    constexpr int kClients = 8, kRuns = 200, kVerifiers = 4;
    ServerProcess server(url_, dir_.path(), kNoLimits);
    std::vector<std::unique_ptr<Process>> verifiers;
    for (int v = 0; v < kVerifiers; ++v)
        verifiers.push_back(startVerifier(url_, dir_ / ("scratch" + std::to_string(v))));
    std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<std::string> failures;
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&] {
            auto c = server.client();
            for (int i; (i = next++) < kRuns;) {
                auto ch = challenge(c);
                Posted p = postRun(c, ch["token"], recordRun(dir_.path(), ch["clock"], "run" + std::to_string(i)));
                std::lock_guard lock(mutex);
                if (p.status == 202)
                    ids.push_back(p.id);
                else
                    failures.push_back(std::to_string(p.status) + " " + p.body);
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " refused, the first: " << failures.front();
    ASSERT_EQ(ids.size(), std::size_t{kRuns});
    auto db = server::openDatabase(url_);
    bool cleared = waitFor(120, [&] {
        auto rows = db->query("SELECT COUNT(*) FROM runs WHERE status IN ('queued', 'verifying')");
        return rows[0][0] == "0";
    });
    EXPECT_TRUE(cleared) << "the queue was not cleared in two minutes";
    for (auto& v : verifiers) EXPECT_TRUE(v->running());
    expectVerifiedOnce(*db, ids);
}

// A kept connection holds a worker of the server's while it is open; with
// the library's pool of one a core, the fifteenth client waited until
// another's connection had sat idle for five seconds.
TEST_P(Load, SixtyFourKeptConnectionsAreServedSideBySideAndLeaveRoomForMore) {
    constexpr int kKept = 64;
    ServerProcess server(url_, dir_.path(), kNoLimits);
    std::vector<std::unique_ptr<httplib::Client>> kept;
    for (int k = 0; k < kKept; ++k) {
        kept.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
        kept.back()->set_keep_alive(true);
        kept.back()->set_read_timeout(3);
    }
    std::atomic<int> answered{0};
    auto everyone = [&] {
        std::vector<std::thread> threads;
        for (auto& c : kept)
            threads.emplace_back([&] {
                auto r = c->Post("/api/challenge", "", "application/json");
                if (r && r->status == 200) ++answered;
            });
        for (auto& t : threads) t.join();
    };
    everyone();
    EXPECT_EQ(answered, kKept);
    httplib::Client newcomer("127.0.0.1", server.port());
    newcomer.set_read_timeout(3);
    auto r = newcomer.Get("/api/table");
    EXPECT_TRUE(r && r->status == 200) << "no answer while " << kKept << " connections are kept";
    everyone();
    EXPECT_EQ(answered, 2 * kKept) << "the kept connections were not served again";
}

INSTANTIATE_TEST_SUITE_P(Databases, Load, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
