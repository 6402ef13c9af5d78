/*
 * Runs the server and the verifier as real child processes on an emptied SQLite or PostgreSQL
 * database, and checks the rows they leave there. A run's path is a token and clock from
 * challenge(), a session recorded at that clock by recordRun(), its upload through postRun(), and
 * last expectVerifiedOnce() once the verdict is in. Process owns the child's pid and pipe, and the
 * server and verifier helpers are built on it. The PostgreSQL cluster is shared by the cases, so
 * its schema must be emptied before each one.
 */
#include "tests/server/table_processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/random_token.h"
#include "server/store.h"
#include "tests/support/headless_run.h"

extern char** environ;

namespace table_test {

using nlohmann::json;

ThrowawayPostgres& postgres() {
    static ThrowawayPostgres cluster;
    return cluster;
}

std::string emptyDatabase(const std::string& kind, const std::filesystem::path& dir, std::string& skip) {
    // Only a path is made here; the empty table comes from the caller's folder being new.
    if (kind == "sqlite") return (dir / "table.sqlite").string();
    if (postgres().url().empty()) {
        skip = "no PostgreSQL: " + postgres().whyNot();
        return {};
    }
    auto db = server::openDatabase(postgres().url());
    db->query("DROP SCHEMA public CASCADE");
    db->query("CREATE SCHEMA public");
    return postgres().url();
}

void EmptyTable::SetUp() {
    std::string skip;
    url_ = emptyDatabase(GetParam(), dir_.path(), skip);
    if (url_.empty()) GTEST_SKIP() << skip;
}

void MigratedTable::SetUp() {
    EmptyTable::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function alone, so without this check the
    // next line would open an empty address.
    if (IsSkipped()) return;
    db_ = server::openDatabase(url_);
    server::migrate(*db_);
}

std::string MigratedTable::token(std::uint32_t clock) {
    server::Challenge c{server::randomToken(), clock, 4102444800};
    server::storeChallenge(*db_, c, "127.0.0.1");
    return c.token;
}

Process::Process(const std::vector<std::string>& args, const std::filesystem::path& errors,
                 const std::vector<std::string>& environment, bool pipeOut) {
    std::vector<std::string> all = args, env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    // Pointers are taken only once both string vectors are complete, since a later insertion could
    // move the strings. The copies exist because execve wants writable char pointers; each array
    // must end in a null pointer.
    for (auto& a : all) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2] = {-1, -1};
    if (pipeOut && pipe(out) != 0) throw std::runtime_error("pipe failed");
    // O_APPEND lets processes started on the same file add to it in turn. O_CLOEXEC drops this
    // descriptor at execve, while the copy dup2 makes as descriptor 2 stays open.
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The argument arrays are built before the fork, so the child makes only plain system calls
    // and allocates nothing, which matters when the test program has other threads.
    pid_ = fork();
    if (pid_ == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (pipeOut) dup2(out[1], 1);
        if (err >= 0) dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the parent's exit handlers and buffered
        // output, which the child has inherited; 127 is the shell's code for a command it could
        // not run.
        _exit(127);
    }
    if (err >= 0) close(err);
    if (pipeOut) {
        // While the parent held this write end, firstLine() would never see end of file from a
        // child that died silently.
        close(out[1]);
        out_ = out[0];
    }
}

Process::~Process() {
    if (out_ >= 0) close(out_);
    if (!reaped_) kill(SIGTERM);
}

void Process::kill(int signal) {
    // A pid of -1 from a failed fork must not reach ::kill, where it means every process the user
    // may signal. A reaped pid may already belong to another process.
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, signal);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
}

bool Process::running() {
    if (reaped_) return false;
    // WNOHANG gives 0 while the child lives. Once it has ended, this call reaps it and keeps its
    // status for wait().
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int Process::wait() {
    if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string Process::firstLine() {
    std::string line;
    char c;
    while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

const std::vector<std::string> kNoLimits = {
    "--rate", "0", "--tokens-per-client", "0", "--runs-per-client", "0", "--bytes-per-client", "0"};

ServerProcess::ServerProcess(const std::string& db, const std::filesystem::path& dir, std::vector<std::string> more) {
    std::vector<std::string> args{PLUMPEDAL_SERVER, "--db", db, "--data", kData.string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), more.begin(), more.end());
    process_ = std::make_unique<Process>(args, dir / "server.log", std::vector<std::string>{}, true);
    std::string line = process_->firstLine();
    auto colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << line;
}

httplib::Client ServerProcess::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
}

std::unique_ptr<Process> startVerifier(const std::string& db, const std::filesystem::path& scratch,
                                       const std::vector<std::string>& more,
                                       const std::vector<std::string>& environment) {
    // The folder must exist before Process opens the log inside it.
    std::filesystem::create_directories(scratch);
    std::vector<std::string> args{PLUMPEDAL_VERIFIER, "--db", db, "--data", kData.string()};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<std::string> env = environment;
    env.push_back("TMPDIR=" + scratch.string());
    return std::make_unique<Process>(args, scratch / "verifier.log", env);
}

const std::string kShortSession =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
    "2400 release LCtrl\n3000 tap Esc\n3300 tap Enter\n3600 tap Space\n3800 tap Esc\n4000 tap Space\n";

// Challenges are drawn at random, and two that give the same clock give
// the same game for the same keys: the table then keeps the first and
// refuses the other as its copy. So each short session recorded plays a
// game of its own, its Right arrow pressed a retrace later in play than
// the one before.
std::string ownShortSession() {
    static std::atomic<int> recorded{0};
    std::string keys = kShortSession;
    const std::string press = "950 press Right\n";
    // The first session presses Right at 1200, the next at 1201, up to 1899 before wrapping, so
    // the press stays between LCtrl at 900 and the release at 2000. The atomic counter gives
    // threads different numbers.
    keys.replace(keys.find(press), press.size(), std::to_string(1200 + recorded++ % 700) + " press Right\n");
    return keys;
}

std::string recordRun(const std::filesystem::path& dir, const std::string& clock, const std::string& name,
                      const std::string& givenKeys, const std::vector<std::string>& more) {
    const std::string keys = givenKeys.empty() ? ownShortSession() : givenKeys;
    std::filesystem::path data = dir / name;
    std::filesystem::create_directories(data);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        std::filesystem::copy_file(kData / f, data / f, std::filesystem::copy_options::overwrite_existing);
    // The copy above replaces only the listed files, so a reused folder would keep this one from
    // an earlier session.
    std::filesystem::remove(data / "Snurrbas.hi");
    {
        std::FILE* f = std::fopen((data / "keys").c_str(), "wb");
        std::fwrite(keys.data(), 1, keys.size(), f);
        std::fclose(f);
    }
    std::filesystem::path rec = dir / (name + ".rec");
    std::vector<std::string> args{"--data",  data.string(), "--script", (data / "keys").string(),
                                  "--clock", clock,         "--record", rec.string()};
    args.insert(args.end(), more.begin(), more.end());
    RunResult r = runHeadless(args);
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    return readFileBytes(rec);
}

json challenge(httplib::Client& client) {
    auto r = client.Post("/api/challenge", "", "application/json");
    EXPECT_TRUE(r && r->status == 200);
    return r && r->status == 200 ? json::parse(r->body) : json{{"token", ""}, {"clock", "00:00:00"}};
}

Posted postRun(httplib::Client& client, const std::string& token, const std::string& recording,
               const std::string& contentType) {
    auto r = client.Post(("/api/runs?token=" + token).c_str(), recording, contentType.c_str());
    if (!r) return {};
    Posted p{r->status, r->body, {}};
    // With exceptions off, a body that is not JSON becomes a discarded value, and id stays empty.
    json body = json::parse(r->body, nullptr, false);
    if (r->status == 202 && body.is_object() && body.contains("id")) p.id = body["id"];
    return p;
}

void expectVerifiedOnce(server::Database& db, const std::vector<std::string>& ids) {
    std::size_t games = 0;
    for (const std::string& id : ids) {
        auto rows = db.query("SELECT status, reason, result FROM runs WHERE id = ?1", {id});
        // ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(rows.size(), 1u) << id << " is lost";
        EXPECT_EQ(rows[0][0].value_or(""), "verified") << id << ": " << rows[0][1].value_or("");
        json result = json::parse(rows[0][2].value_or("{}"), nullptr, false);
        ASSERT_TRUE(result.is_object() && result.contains("games")) << id;
        auto counted = db.query("SELECT COUNT(*) FROM games WHERE run_id = ?1", {id});
        EXPECT_EQ(std::stoul(counted[0][0].value_or("0")), result["games"].size()) << id;
        EXPECT_GE(result["games"].size(), 1u) << id;
        games += result["games"].size();
    }
    // This counts the whole table, so ids must name every run with games, each once: runs of 1 and
    // 2 games need exactly 3 rows.
    auto all = db.query("SELECT COUNT(*) FROM games");
    EXPECT_EQ(std::stoul(all[0][0].value_or("0")), games) << "games in the table that no run named has";
}

bool waitFor(double seconds, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // The deadline is tested after done(), so the condition is tried at least once, even with
        // 0 seconds.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace table_test
