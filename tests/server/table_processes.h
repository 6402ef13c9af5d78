// What the online table's program tests share: the database of each kind
// made empty, plumpedal-server and plumpedal-verifier as processes of their
// own that a test may kill, and runs recorded by the headless host at a
// challenge's clock.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/database.h"
#include "tests/server/throwaway_postgres.h"
#include "tests/support/machine_fixture.h"

namespace table_test {

inline const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

// One cluster for the whole test program, started on first use.
ThrowawayPostgres& postgres();

// "sqlite" (a file in `dir`) or "postgres" (the cluster, its schema
// dropped): the database's address, or empty with the reason in `skip`.
std::string emptyDatabase(const std::string& kind, const std::filesystem::path& dir, std::string& skip);

// A case on an empty table of the kind its parameter names, at url_, in a
// folder of its own (skipped where that kind cannot be had here).
class EmptyTable : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;

    TempDir dir_;
    std::string url_;
};

// The same table migrated and open in db_, with a challenge stored for any
// clock the case asks.
class MigratedTable : public EmptyTable {
protected:
    void SetUp() override;
    // A token of the server's for `clock`, as /api/challenge stores one.
    std::string token(std::uint32_t clock);

    std::unique_ptr<server::Database> db_;
};

// A program in the background, its standard error in a file; killed with
// SIGTERM at the end if still running.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::filesystem::path& errors,
            const std::vector<std::string>& environment = {}, bool pipeOut = false);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    void kill(int signal);  // and waits for it
    bool running();
    // Waits for it to end: its exit status, or 128 + the signal that ended it.
    int wait();
    pid_t pid() const { return pid_; }
    // The first line the program wrote to standard output (pipeOut only).
    std::string firstLine();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// A server's options for tests whose one address posts as many clients
// would: no rate limit, no caps on its tokens, runs waiting and bytes.
extern const std::vector<std::string> kNoLimits;

// plumpedal-server on a free loopback port.
class ServerProcess {
public:
    ServerProcess(const std::string& db, const std::filesystem::path& dir, std::vector<std::string> more = {});
    httplib::Client client() const;
    int port() const { return port_; }
    Process& process() { return *process_; }

private:
    std::unique_ptr<Process> process_;
    int port_ = 0;
};

// plumpedal-verifier with these further options, its scratch folders in
// `scratch` (TMPDIR).
std::unique_ptr<Process> startVerifier(const std::string& db, const std::filesystem::path& scratch,
                                       const std::vector<std::string>& more = {},
                                       const std::vector<std::string>& environment = {});

// A short session's keys: into a game on easy, a little play, the name, out.
extern const std::string kShortSession;

// A session recorded by the headless host from `clock` with fresh data,
// in a folder of its own under `dir` named `name`, with `more` options; its text.
// Without `keys`, a short session whose game is its own: no two recorded so
// are copies of each other, whatever clocks their challenges gave.
std::string recordRun(const std::filesystem::path& dir, const std::string& clock, const std::string& name,
                      const std::string& keys = {}, const std::vector<std::string>& more = {});

nlohmann::json challenge(httplib::Client& client);

struct Posted {
    int status = 0;  // 0: no answer
    std::string body, id;
};
Posted postRun(httplib::Client& client, const std::string& token, const std::string& recording,
               const std::string& contentType = "text/plain");

// Every run named is verified, and its games are in the table once each:
// as many rows as its replay found, none more.
void expectVerifiedOnce(server::Database& db, const std::vector<std::string>& ids);

// Polls `done` every 50 ms until it holds or `seconds` pass.
bool waitFor(double seconds, const std::function<bool()>& done);

}  // namespace table_test
