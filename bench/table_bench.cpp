// The online table's figures, side by side in one run on loopback: runs of
// about five minutes' play recorded by the headless host under clocks the
// server gave out, posted by many clients at once to a server on SQLite and
// on PostgreSQL (the submit latency), then the queue cleared by one
// verifier and by four (the verifications a second a core, the speed-up).
// The posts go once more with 1,500 slow connections open beside them,
// each sending a header line a second and never finishing its request.
//   table_bench BUILD [RUNS [CLIENTS [submit]]]   (bench/table_bench.sh runs it)
// "submit" stops after the submit latencies (on standard error), for a
// quick look at the service alone.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "hosts/session/exit_status.h"
#include "server/random_token.h"
#include "server/store.h"
#include "tests/server/slow_clients.h"
#include "tests/server/throwaway_postgres.h"

namespace status = hosts::session::exit_status;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

fs::path build, work;

pid_t spawn(std::vector<std::string> args, const fs::path& log, int* out = nullptr) {
    int p[2];
    if (out && pipe(p) != 0) std::exit(70);
    pid_t pid = fork();
    if (pid == 0) {
        if (out) dup2(p[1], 1);
        FILE* f = std::fopen(log.c_str(), "a");
        if (f) dup2(fileno(f), 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (out) {
        close(p[1]);
        *out = p[0];
    }
    return pid;
}

struct Server {
    pid_t pid;
    int port = 0;
    explicit Server(const std::string& db) {
        int out = -1;
        pid = spawn({(build / "server/plumpedal-server").string(), "--db", db, "--data", (build / "data").string(),
                     "--listen", "127.0.0.1:0", "--rate", "0"},
                    work / "server.log", &out);
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
        port = std::atoi(line.c_str() + line.rfind(':') + 1);
        if (port <= 0) std::exit(69);
    }
    ~Server() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// Five minutes of play: into a game on easy, then the cursor keys in turn
// every few seconds, fire held, then out through the hi-score screen.
std::string fiveMinutes() {
    std::string s = "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n";
    for (int t = 1000, k = 0; t < 21000; t += 140, ++k) {
        const char* key = k % 4 == 0 ? "Right" : k % 4 == 1 ? "Up" : k % 4 == 2 ? "Left" : "Down";
        s += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 100) + " release " + key + "\n";
    }
    return s + "21000 release LCtrl\n21100 tap Esc\n21400 tap Enter\n21700 tap Space\n21900 tap Esc\n22100 tap Space\n";
}

struct Run {
    std::string token, clock, recording;
    std::int64_t expires = 0;
};

std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void record(Run& run, int i) {
    fs::path dir = work / ("rec" + std::to_string(i));
    fs::create_directories(dir);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        fs::copy_file(build / "data" / f, dir / f);
    std::ofstream(dir / "keys") << fiveMinutes();
    pid_t pid = spawn(
        {(build / "hosts/headless/plumpedal-headless").string(), "--data", dir.string(), "--script",
         (dir / "keys").string(), "--clock", run.clock, "--until", "23000", "--record", (dir / "run.rec").string()},
        work / "record.log");
    waitpid(pid, nullptr, 0);
    run.recording = readAll(dir / "run.rec");
    fs::remove_all(dir);
}

template <typename Fn>
void inParallel(int threads, int count, Fn fn) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i; (i = next++) < count;) fn(i, t);
        });
    for (auto& t : pool) t.join();
}

struct Latency {
    double p50 = 0, p99 = 0;
    int accepted = 0;
};

// The kernel's count of connections that found a listening socket's
// backlog full (system-wide; nothing else listens here while we post).
long long listenOverflows() {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (!names.starts_with("TcpExt:")) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "ListenOverflows") return std::stoll(value);
    }
    return -1;
}

// Where the time went, on standard error: how the latencies spread, what
// was refused and how often the backlog overflowed.
void describe(const std::vector<double>& sorted, const std::vector<std::string>& refusals, long long overflows) {
    const double edges[] = {5, 10, 20, 50, 100, 200, 500, 1000, 2000, 1e300};
    std::fprintf(stderr, "p50 %.1f ms, p99 %.1f ms, max %.1f ms; ", sorted[sorted.size() / 2],
                 sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], sorted.back());
    std::size_t at = 0;
    for (double edge : edges) {
        std::size_t n = 0;
        while (at < sorted.size() && sorted[at] < edge) ++at, ++n;
        if (edge < 1e300)
            std::fprintf(stderr, "<%g ms: %zu, ", edge, n);
        else
            std::fprintf(stderr, "more: %zu; ", n);
    }
    std::fprintf(stderr, "listen overflows %lld; %zu refused\n", overflows, refusals.size());
    for (std::size_t i = 0; i < refusals.size() && i < 5; ++i) std::fprintf(stderr, "  %s\n", refusals[i].c_str());
}

// Each client posts its share of the runs one after the other: on a new
// connection each (as a script would), or on one it keeps (as a browser
// does, without Nagle's delay).
Latency submit(const std::string& database, int port, std::vector<Run>& runs, int clients, bool keep) {
    std::vector<double> ms(runs.size());
    std::atomic<int> accepted{0};
    std::mutex mutex;
    std::vector<std::string> refusals;
    const long long overflowsBefore = listenOverflows();
    const auto start = Clock::now();
    std::vector<std::unique_ptr<httplib::Client>> conn;
    for (int c = 0; c < clients; ++c) {
        conn.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        conn.back()->set_read_timeout(30);
        conn.back()->set_keep_alive(keep);
        conn.back()->set_tcp_nodelay(keep);
    }
    inParallel(clients, static_cast<int>(runs.size()), [&](int i, int t) {
        auto start = Clock::now();
        auto r = conn[t]->Post(("/api/runs?token=" + runs[i].token).c_str(), runs[i].recording, "text/plain");
        ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (r && r->status == 202) {
            ++accepted;
        } else {
            std::lock_guard lock(mutex);
            refusals.push_back(r ? std::to_string(r->status) + " " + r->body
                                 : "no answer: " + httplib::to_string(r.error()));
        }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    std::fprintf(stderr, "%s%s: %zu posts in %.2f s (%.0f a second), ", database.c_str(),
                 keep ? ", connections kept" : "", runs.size(), seconds, static_cast<double>(runs.size()) / seconds);
    describe(ms, refusals, listenOverflows() - overflowsBefore);
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], accepted.load()};
}

// The posts again, on new connections, with 1,500 slow connections held
// open from 125 loopback addresses (12 each, within a client's share),
// each sending a header line a second and never finishing; those the
// server cuts at their deadline come back at once.
Latency underSlowClients(const std::string& database, int port, std::vector<Run>& runs, int clients, int& held) {
    SlowClients slow(port, SlowClients::spread(0, 125, 12), std::chrono::seconds(1));
    while (slow.rounds() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Latency l = submit(database + ", 1,500 slow connections", port, runs, clients, false);
    held = slow.open();
    std::fprintf(stderr, "  slow connections kept from one round to the next: %d of 1500\n", held);
    return l;
}

struct Cleared {
    double wall = 0;  // seconds
};

Cleared clear(const std::string& db, int verifiers) {
    auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int v = 0; v < verifiers; ++v)
        pids.push_back(spawn(
            {(build / "server/plumpedal-verifier").string(), "--db", db, "--data", (build / "data").string(), "--once"},
            work / "verifier.log"));
    Cleared out;
    for (pid_t p : pids) waitpid(p, nullptr, 0);
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

// New challenges for the runs' own clocks, as the server would have given
// them, straight into the database: the runs go again with these tokens.
void challengesFor(std::vector<Run>& runs, const std::string& url) {
    auto db = server::openDatabase(url);
    server::migrate(*db);
    for (Run& r : runs) {
        r.token = server::randomToken();
        std::uint32_t seconds =
            static_cast<std::uint32_t>(std::stoi(r.clock.substr(0, 2)) * 3600 + std::stoi(r.clock.substr(3, 2)) * 60 +
                                       std::stoi(r.clock.substr(6, 2)));
        server::storeChallenge(*db, {r.token, seconds, r.expires}, "127.0.0.1");
    }
}

std::int64_t verifiedIn(const std::string& db) {
    auto d = server::openDatabase(db);
    return server::queueCounts(*d).verified;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return status::Usage;
    build = fs::absolute(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000, clients = argc > 3 ? std::atoi(argv[3]) : 32;
    const bool submitOnly = argc > 4 && std::string(argv[4]) == "submit";
    if (count < 1 || count > 100000 || clients < 1 || clients > 256) return status::Usage;
    char pattern[] = "/tmp/table-bench-XXXXXX";
    if (!mkdtemp(pattern)) return status::Software;
    work = pattern;
    const unsigned cores = std::thread::hardware_concurrency();
    std::vector<Run> runs(count);
    const std::string sqlite = (work / "table.sqlite").string();
    std::pair<Latency, Latency> onSqlite, onPostgres;
    {
        Server s(sqlite);
        httplib::Client c("127.0.0.1", s.port);
        for (Run& r : runs) {
            json ch = json::parse(c.Post("/api/challenge", "", "application/json")->body);
            r.token = ch["token"];
            r.clock = ch["clock"];
            r.expires = ch["expires"];
        }
        auto start = Clock::now();
        inParallel(static_cast<int>(cores), count, [&](int i, int) { record(runs[i], i); });
        std::fprintf(stderr, "recorded %d runs in %.1f s\n", count,
                     std::chrono::duration<double>(Clock::now() - start).count());
        // The second pass goes to a table of its own, so that the queue the
        // verifiers clear holds each run once.
        onSqlite.first = submit("SQLite", s.port, runs, clients, false);
    }
    {
        const std::string kept = (work / "kept.sqlite").string();
        challengesFor(runs, kept);
        Server s(kept);
        onSqlite.second = submit("SQLite", s.port, runs, clients, true);
    }
    Latency slowSqlite, slowPostgres;
    int heldSqlite = 0, heldPostgres = 0;
    {
        const std::string slow = (work / "slow.sqlite").string();
        challengesFor(runs, slow);
        Server s(slow);
        slowSqlite = underSlowClients("SQLite", s.port, runs, clients, heldSqlite);
    }
    ThrowawayPostgres pg;
    if (pg.url().empty()) {
        std::fprintf(stderr, "table_bench: %s\n", pg.whyNot().c_str());
        return status::Unavailable;
    }
    {
        challengesFor(runs, pg.url());
        Server s(pg.url());
        onPostgres.first = submit("PostgreSQL", s.port, runs, clients, false);
        challengesFor(runs, pg.url());
        onPostgres.second = submit("PostgreSQL", s.port, runs, clients, true);
        challengesFor(runs, pg.url());
        slowPostgres = underSlowClients("PostgreSQL", s.port, runs, clients, heldPostgres);
    }
    if (submitOnly) {
        fs::remove_all(work);
        return status::Ok;
    }
    fs::copy_file(sqlite, work / "four.sqlite");
    Cleared one = clear(sqlite, 1);
    Cleared four = clear((work / "four.sqlite").string(), 4);
    const std::int64_t verifiedOne = verifiedIn(sqlite), verifiedFour = verifiedIn((work / "four.sqlite").string());

    // One verifier does one thing at a time, so its wall time a run is the
    // most a run can cost one core (the replay's CPU time is not summed up
    // to here: bubblewrap's processes are not all reaped by their parents).
    double perRun = one.wall / count, speedup = one.wall / four.wall;
    auto met = [](bool b) { return b ? "yes" : "no"; };
    std::printf("| figure | ours | goal | met |\n|---|---|---|---|\n");
    auto accepted = [](const std::pair<Latency, Latency>& l) { return l.first.accepted + l.second.accepted; };
    std::printf("| posts accepted (each run twice), SQLite / PostgreSQL | %d / %d of %d | all | %s |\n",
                accepted(onSqlite), accepted(onPostgres), 2 * count,
                met(accepted(onSqlite) == 2 * count && accepted(onPostgres) == 2 * count));
    for (const auto& [name, l] : {std::pair{"SQLite", onSqlite}, std::pair{"PostgreSQL", onPostgres}})
        std::printf(
            "| submit latency, %s, %d clients | p50 %.1f ms, p99 %.1f ms; connections kept: p50 %.1f ms, p99 %.1f ms "
            "| p99 at most 50 ms | %s |\n",
            name, clients, l.first.p50, l.first.p99, l.second.p50, l.second.p99,
            met(l.first.p99 <= 50 && l.second.p99 <= 50));
    std::printf(
        "| submit latency with 1,500 slow connections open, %d clients, SQLite / PostgreSQL | p99 %.1f ms / %.1f ms "
        "(p50 %.1f / %.1f ms; %d / %d of %d accepted; %d / %d slow ones kept a round) | p99 at most 50 ms | %s |\n",
        clients, slowSqlite.p99, slowPostgres.p99, slowSqlite.p50, slowPostgres.p50, slowSqlite.accepted,
        slowPostgres.accepted, count, heldSqlite, heldPostgres,
        met(slowSqlite.p99 <= 50 && slowPostgres.p99 <= 50 && slowSqlite.accepted == count &&
            slowPostgres.accepted == count));
    std::printf(
        "| verification of a 5-minute run, one verifier | %.3f s wall (%.2f a second a core) | at most 0.5 s | %s |\n",
        perRun, 1 / perRun, met(perRun <= 0.5));
    std::printf("| %d runs cleared by 1 verifier / by 4 | %.1f s / %.1f s (%lld / %lld verified) | | |\n", count,
                one.wall, four.wall, static_cast<long long>(verifiedOne), static_cast<long long>(verifiedFour));
    std::printf("| 4 verifiers against 1 | %.2fx on %u cores | at least 3.5x | %s |\n", speedup, cores,
                met(speedup >= 3.5));
    fs::remove_all(work);
    return verifiedOne == count && verifiedFour == count ? 0 : 1;
}
