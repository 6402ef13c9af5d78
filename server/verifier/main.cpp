// plumpedal-verifier: takes runs from the table's queue, replays each in a
// sandbox and stores the verdict. Any number may run, on any machines that
// share the database. See the README's "Online table".
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "hosts/session/exit_status.h"
#include "hosts/session/option_table.h"
#include "server/option_refusal.h"
#include "server/run_checks.h"
#include "server/scratch_folder.h"
#include "server/store.h"
#include "server/verify_run.h"

namespace {

namespace status = hosts::session::exit_status;

constexpr const char* kUsage =
    "usage: plumpedal-verifier --db table.sqlite|postgresql://... --data DIR [--headless PATH]\n"
    "                          [--sandbox bwrap|none] [--scratch DIR] [--once] [--name NAME]\n";

// The handler does nothing but set this flag, and the loop in main reads it between rounds, so a
// run in hand gets its verdict stored or is handed back before the program ends.
volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

int usage(const std::string& message) {
    std::fprintf(stderr, "plumpedal-verifier: %s\n%s", message.c_str(), kUsage);
    return status::Usage;
}

// Whole seconds, the unit in which claimRun adds the lease and compares lease_until.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// What went wrong, from whatever was thrown, and whether it is this
// verifier's own failure, never the run's doing: its scratch folder, its
// files, its memory, its database, its sandbox.
struct Failure {
    std::string reason;
    bool own = false;
};

Failure failureOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const server::SandboxFault& e) {
        return {e.message, e.own};
    } catch (const server::ScratchError& e) {
        return {e.message, true};
    } catch (const server::DatabaseError& e) {
        return {e.message, true};
    } catch (const std::bad_alloc&) {
        return {"out of memory", true};
    } catch (const std::filesystem::filesystem_error& e) {
        return {e.what(), true};  // it names its paths
    } catch (const std::exception& e) {
        return {e.what()};
    } catch (...) {
        return {"an unknown error"};
    }
}

// A step on the database, tried again while it restarts; the last error
// is thrown. Each is one statement or one transaction, safe to repeat.
template <typename Fn>
auto withRetries(int attempts, Fn fn) {
    for (int attempt = 1;; ++attempt) {
        try {
            return fn();
        } catch (const server::DatabaseError&) {
            if (attempt == attempts) throw;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// One run, from its claim to its verdict stored. Every error on the way
// ends this attempt alone: the run goes back to the queue at once (its
// lease would hold it for a minute), the reason is said, and the caller
// goes on. False when it went back. A failure of the verifier's own gives
// the attempt back; any other counts, and a run that has failed its
// verifiers kMaxAttempts times is given up at the next claim.
bool serveRun(server::Database& db, const server::Claim& claim, const std::string& name,
              const server::VerifierSettings& s) {
    bool counted = true;
    try {
        std::string ghost;
        server::Verdict verdict = server::verifyRun(claim, s, &ghost);
        // Its lease outlasts a database restart; if not, the next worker does it again.
        if (!withRetries(30, [&] { return server::finishRun(db, claim.id, name, verdict, ghost); }))
            std::fprintf(stderr, "plumpedal-verifier: run %s was taken over; its verdict is not stored\n",
                         claim.id.c_str());
        return true;
    } catch (...) {
        Failure failed = failureOf(std::current_exception());
        const std::string& why = failed.reason;
        counted = !failed.own;
        const char* next = !counted ? "it goes back to the queue (this verifier's own failure)"
                           : claim.attempts < server::kMaxAttempts
                               ? "it goes back to the queue"
                               : "it has failed its verifiers too often and is given up";
        std::fprintf(stderr, "plumpedal-verifier: run %s: %s; %s\n", claim.id.c_str(), why.c_str(), next);
    }
    try {
        withRetries(5, [&] { server::releaseRun(db, claim.id, name, counted); });
    } catch (...) {
        // The run comes back to the queue when its lease runs out.
        std::string why = failureOf(std::current_exception()).reason;
        std::fprintf(stderr, "plumpedal-verifier: run %s stays taken until its lease ends: %s\n", claim.id.c_str(),
                     why.c_str());
    }
    return false;
}

// The headless host beside this program (the build, /usr/games), else on PATH.
std::filesystem::path besideMe() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The program's own folder is tried before the build tree's neighbour. With an error_code,
    // exists answers false on failure instead of throwing, so the search just goes on.
    for (auto dir : {self.parent_path(), self.parent_path() / "../hosts/headless"})
        if (std::filesystem::exists(dir / "plumpedal-headless", ec)) return dir / "plumpedal-headless";
    return "plumpedal-headless";
}

}  // namespace

int main(int argc, char** argv) {
    std::string db, name;
    std::optional<std::filesystem::path> scratch;
    server::VerifierSettings s;
    bool once = false;
    auto text = [](auto& into) { return [&into](std::string_view v) { into = std::string(v); }; };
    hosts::session::OptionTable options;
    options.usage = kUsage;
    options.version = "plumpedal-verifier " PLUMPEDAL_VERSION;
    options.rows = {
        {"--once", "", "verify what is queued, then end", [&](std::string_view) { once = true; }},
        {"--db", "table.sqlite|postgresql://...", "the table's database", text(db)},
        {"--data", "DIR", "the game's own data files, to play each run with", text(s.dataDir)},
        {"--headless", "PATH", "the plumpedal-headless to replay with (default: the one beside this program)",
         text(s.headless)},
        {"--name", "NAME", "this verifier's name in the table (default: host:pid)", text(name)},
        {"--scratch", "DIR", "where the replays play (default: a folder of its own in TMPDIR)",
         [&](std::string_view v) {
             scratch = std::string(v);
             if (scratch->empty()) throw hosts::session::UsageError{"--scratch: a folder"};
         }},
        {"--sandbox", "bwrap|none", "what each replay plays in (default bwrap)",
         [&](std::string_view kind) {
             if (kind == "bwrap")
                 s.sandbox = server::Sandbox::Bubblewrap;
             else if (kind == "none")
                 s.sandbox = server::Sandbox::None;
             else
                 throw hosts::session::UsageError{"--sandbox: bwrap or none"};
         }},
    };
    options.unknown = options.missing = server::optionRefusal;
    try {
        if (options.parse(argc, argv).ended) return status::Ok;
    } catch (const hosts::session::UsageError& e) {
        return usage(e.message);
    }
    if (db.empty() || s.dataDir.empty()) return usage("--db and --data are needed");
    if (s.headless.empty()) s.headless = besideMe();
#if defined(__SANITIZE_ADDRESS__)
    s.limits.memoryBytes = 0;  // the sanitizers reserve terabytes of address space
#endif
    if (name.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        name = std::string(host) + ":" + std::to_string(getpid());
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    std::optional<server::ScratchFolder> own;
    std::unique_ptr<server::Database> database;
    try {
        const char* tmp = std::getenv("TMPDIR");
        own.emplace(scratch, tmp && *tmp ? tmp : "/tmp");
        s.scratch = own->path();
        s.official = server::officialFiles(s.dataDir);
        database = server::openDatabase(db);
        server::migrate(*database);
    } catch (const server::ScratchError& e) {
        std::fprintf(stderr, "plumpedal-verifier: %s\n", e.message.c_str());
        return status::CantCreate;
    } catch (const server::DatabaseError& e) {
        std::fprintf(stderr, "plumpedal-verifier: %s\n", e.message.c_str());
        return status::Unavailable;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plumpedal-verifier: %s\n", e.what());
        return status::NoInput;
    }
    // Longer than any replay's wall limit, so a live worker never loses its run.
    const std::int64_t lease = s.limits.wallSeconds * 2 + 10;
    int idle = 0, failed = 0;
    while (!stopping) {
        std::optional<server::Claim> claim;
        try {
            claim = server::claimRun(*database, name, now(), lease);
        } catch (...) {
            // The database restarted or is away: wait and try again.
            std::fprintf(stderr, "plumpedal-verifier: %s\n", failureOf(std::current_exception()).reason.c_str());
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (!claim) {
            if (once) return status::Ok;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50 * ++idle, 500)));
            continue;
        }
        idle = 0;
        if (serveRun(*database, *claim, name, s)) {
            failed = 0;
            continue;
        }
        // A run that came to no verdict: --once says so; otherwise a pause
        // that doubles with each failure in a row (1 s to 32 s), so that a
        // machine that fails every run neither spins on the queue nor wears
        // out the runs' attempts.
        if (once) return status::Software;
        const auto pause = std::chrono::seconds(1 << std::min(failed++, 5));
        for (auto until = std::chrono::steady_clock::now() + pause;
             !stopping && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status::Ok;
}
