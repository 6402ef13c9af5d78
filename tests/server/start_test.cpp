// Starting the table's programs together, and a database someone else
// holds. A server and its verifiers started at the same moment on a new
// database all come up, on both kinds. A lock on the SQLite file held
// longer than the programs wait for it is said, never waited out for ever:
// a program starting stops with the reason, the running server answers
// 503 (every request at once, each in about the wait, not in turn) and a
// running verifier tries again; both carry on when it goes. The same of a
// lock held in PostgreSQL.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include "hosts/session/exit_status.h"
#include "server/store.h"
#include "tests/server/table_processes.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;
namespace status = hosts::session::exit_status;

class Start : public ::testing::TestWithParam<std::string> {};

// One start in six lost a verifier to "database is locked" on SQLite while
// the first table was made outside the migrations' transaction and the
// switch to WAL did not wait for its lock.
TEST_P(Start, AServerAndFourVerifiersStartedTogetherOnANewDatabaseAllComeUp) {
    constexpr int kRounds = 20, kVerifiers = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        std::string skip, url = emptyDatabase(GetParam(), dir.path(), skip);
        if (url.empty()) GTEST_SKIP() << skip;
        std::vector<std::unique_ptr<Process>> verifiers;
        for (int v = 0; v < kVerifiers; ++v)
            verifiers.push_back(startVerifier(url, dir / std::to_string(v), {"--once"}));
        ServerProcess server(url, dir.path());
        for (int v = 0; v < kVerifiers; ++v)
            EXPECT_EQ(verifiers[v]->wait(), status::Ok) << readFileBytes(dir / std::to_string(v) / "verifier.log");
        ASSERT_GT(server.port(), 0) << readFileBytes(dir / "server.log");
        auto c = server.client();
        EXPECT_FALSE(challenge(c)["token"].get<std::string>().empty());
        // Whole: migrating once more finds nothing left to do.
        auto db = server::openDatabase(url);
        int version = server::schemaVersion(*db);
        server::migrate(*db);
        EXPECT_EQ(server::schemaVersion(*db), version);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, Start, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Another connection to the file, as the sqlite3 shell would hold it.
struct Holder {
    explicit Holder(const std::filesystem::path& file, const char* sql) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The running verifier writes now and then (a lease, a result):
        // take the lock once its short write is done, as the shell would.
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    void release() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~Holder() {
        if (db) release();
    }
    sqlite3* db = nullptr;
};

using Seconds = std::chrono::duration<double>;
struct Timed {
    httplib::Result result;
    Seconds took;
};

// Challenges asked for at once, each on a connection of its own.
std::vector<std::future<Timed>> challengesAtOnce(const ServerProcess& server, int count) {
    std::vector<std::future<Timed>> answers;
    for (int i = 0; i < count; ++i)
        answers.push_back(std::async(std::launch::async, [&server] {
            auto own = server.client();
            own.set_read_timeout(3 * server::kLockWait);
            auto sent = std::chrono::steady_clock::now();
            httplib::Result result = own.Post("/api/challenge", "", "application/json");
            return Timed{std::move(result), std::chrono::steady_clock::now() - sent};
        }));
    return answers;
}

// Each answered 503 busy in about the wait for a lock, not in turn: a
// request waits for a connection as long as a statement waits for a lock,
// and one may just catch a connection given back and wait its own
// statement's time too.
void expectBusyInAboutTheWait(std::vector<std::future<Timed>>& answers) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        Timed refused = answers[i].get();
        ASSERT_TRUE(refused.result) << "no answer in " << refused.took.count() << " s";
        EXPECT_EQ(refused.result->status, 503);
        EXPECT_NE(refused.result->body.find("busy"), std::string::npos) << refused.result->body;
        EXPECT_LT(refused.took, 2 * server::kLockWait + std::chrono::seconds(3));
    }
}

TEST(ServerLock, ASqliteLockHeldLongerThanTheWaitIsSaidAndTheTableCarriesOnAfterIt) {
    TempDir dir;
    const std::filesystem::path inUse = dir / "in-use.sqlite", fresh = dir / "fresh.sqlite";
    std::filesystem::create_directories(dir / "running");
    ServerProcess running(inUse.string(), dir / "running", {"--rate", "0"});
    auto c = running.client();
    json first = challenge(c), second = challenge(c);
    auto db = server::openDatabase(inUse.string());
    auto verifier = startVerifier(inUse.string(), dir / "verifier");
    auto verified = [&](const std::string& token, const std::string& clock, const std::string& name) {
        Posted posted = postRun(c, token, recordRun(dir.path(), clock, name));
        EXPECT_EQ(posted.status, 202) << posted.body;
        return waitFor(60, [&] {
            auto run = server::findRun(*db, posted.id);
            return run && run->status == "verified";
        });
    };
    // The verifier is up and working.
    ASSERT_TRUE(verified(first["token"], first["clock"], "first")) << readFileBytes(dir / "verifier" / "verifier.log");

    // A table in use with its write lock taken; a new file locked whole
    // before it was ever WAL (the switch SQLite answers busy at once).
    Holder inUseHeld(inUse, "BEGIN IMMEDIATE"), freshHeld(fresh, "BEGIN EXCLUSIVE; CREATE TABLE held (x)");
    struct Starting {
        std::string what;
        std::filesystem::path log;
        std::unique_ptr<Process> process;
    };
    std::vector<Starting> starting;
    for (const auto& file : {inUse, fresh}) {
        const std::string name = file.stem().string();
        std::filesystem::create_directories(dir / name);
        starting.push_back(
            {"server on " + name, dir / name / "server.log",
             std::make_unique<Process>(std::vector<std::string>{PLUMPEDAL_SERVER, "--db", file.string(), "--data",
                                                                kData.string(), "--listen", "127.0.0.1:0"},
                                       dir / name / "server.log")});
        starting.push_back({"verifier on " + name, dir / name / "verifier" / "verifier.log",
                            startVerifier(file.string(), dir / name / "verifier")});
    }
    // While the first waits out the lock on the one connection to the
    // file, the others wait for that connection no longer than it waits.
    auto answers = challengesAtOnce(running, 8);

    for (Starting& s : starting) {
        ASSERT_TRUE(waitFor(40, [&] { return !s.process->running(); })) << s.what << " still waits";
        EXPECT_EQ(s.process->wait(), status::Unavailable) << s.what;
        std::string log = readFileBytes(s.log);
        EXPECT_NE(log.find("another process held it for 10 s"), std::string::npos) << s.what << ": " << log;
        EXPECT_NE(log.find(".sqlite"), std::string::npos) << s.what << " names no file: " << log;
    }
    expectBusyInAboutTheWait(answers);
    EXPECT_TRUE(waitFor(20, [&] {
        return readFileBytes(dir / "verifier" / "verifier.log").find("another process held it") != std::string::npos;
    })) << "the running verifier said nothing";
    EXPECT_TRUE(verifier->running());

    inUseHeld.release();
    EXPECT_TRUE(verified(second["token"], second["clock"], "second"))
        << readFileBytes(dir / "verifier" / "verifier.log");
}

// A table's lock held in another session: every request, more than the
// server has connections, is answered busy in about the wait, none waits
// for ever; the table carries on when it goes.
TEST(ServerLock, APostgresLockHeldLongerThanTheWaitIsBusyAndTheTableCarriesOnAfterIt) {
    TempDir dir;
    std::string skip, url = emptyDatabase("postgres", dir.path(), skip);
    if (url.empty()) GTEST_SKIP() << skip;
    ServerProcess running(url, dir.path(), {"--rate", "0"});
    auto c = running.client();
    ASSERT_FALSE(challenge(c)["token"].get<std::string>().empty());
    auto holder = server::openDatabase(url);
    holder->query("BEGIN");
    holder->query("LOCK TABLE challenges IN ACCESS EXCLUSIVE MODE");
    auto answers = challengesAtOnce(running, 24);
    expectBusyInAboutTheWait(answers);
    holder->query("ROLLBACK");
    EXPECT_FALSE(challenge(c)["token"].get<std::string>().empty());
}

// A PostgreSQL address where something takes the connection and never
// answers: the server starting on it says so after the wait and stops,
// and does not wait there for ever.
TEST(ServerLock, APostgresThatNeverAnswersIsSaidAfterTheWait) {
    TempDir dir;
    struct Listener {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ~Listener() { close(fd); }
    } listener;
    const int silent = listener.fd;
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), size), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const std::string url = "postgresql://table@127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/table";
    Process server({PLUMPEDAL_SERVER, "--db", url, "--data", kData.string(), "--listen", "127.0.0.1:0"},
                   dir / "server.log");
    if (!waitFor(2 * std::chrono::seconds(server::kLockWait).count(), [&] { return !server.running(); })) {
        server.kill(SIGTERM);
        FAIL() << "still waits";
    }
    EXPECT_EQ(server.wait(), status::Unavailable);
    EXPECT_NE(readFileBytes(dir / "server.log").find("PostgreSQL"), std::string::npos)
        << readFileBytes(dir / "server.log");
}

}  // namespace
