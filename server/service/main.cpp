// plumpedal-server: the online hi-score table's HTTP service. See the
// README's "Online table" for the command line.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "hosts/session/exit_status.h"
#include "hosts/session/option_table.h"
#include "server/api.h"
#include "server/daily.h"
#include "server/option_refusal.h"
#include "server/random_bytes.h"
#include "server/run_checks.h"
#include "server/store.h"

namespace {

namespace status = hosts::session::exit_status;

constexpr const char* kUsage =
    "usage: plumpedal-server --db table.sqlite|postgresql://... --data DIR [--listen ADDR:PORT]\n"
    "                        [--rate N] [--token-minutes N] [--trust-proxy]\n"
    "                        [--tokens-per-client N] [--runs-per-client N] [--bytes-per-client N]\n"
    "                        [--daily-secret FILE] [--test-time SECONDS]\n";

// Connections to PostgreSQL at most, side by side: about one a core. The
// submissions it queues write rows of their own, so they seldom wait for
// each other; one connection made them take turns (about 1 ms each).
constexpr std::size_t kConnections = 16;

// Descriptors for every connection the transport may hold, and for the
// database's and the files': the soft limit raised to the hard one (1,024
// by default, which 1,500 slow clients would use up).
std::size_t raiseOpenFiles() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(r.rlim_cur);
}

int usage(const std::string& message) {
    std::fprintf(stderr, "plumpedal-server: %s\n%s", message.c_str(), kUsage);
    return status::Usage;
}

bool wholeNumber(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db, data, listen = "127.0.0.1:8080";
    server::Api api;
    int minutes = 30;
    std::string secretFile;
    std::optional<std::int64_t> testTime;
    auto text = [](std::string& into) { return [&into](std::string_view v) { into = std::string(v); }; };
    // A whole number from low to high into `into`, or the refusal.
    auto number = [](int& into, int low, int high, const char* refusal) {
        return [&into, low, high, refusal](std::string_view v) {
            if (!wholeNumber(std::string(v).c_str(), low, high, into)) throw hosts::session::UsageError{refusal};
        };
    };
    int bytes = 0;
    hosts::session::OptionTable options;
    options.usage = kUsage;
    options.version = "plumpedal-server " PLUMPEDAL_VERSION;
    options.rows = {
        {"--db", "table.sqlite|postgresql://...", "the table's database", text(db)},
        {"--data", "DIR", "the game's own data files, which every run must have been played with", text(data)},
        {"--listen", "ADDR:PORT", "where to take requests (default 127.0.0.1:8080)", text(listen)},
        {"--rate", "N", "requests a minute per address, 0 for no limit",
         number(api.settings.requestsPerMinute, 0, 1000000, "--rate: requests a minute per address, 0 for no limit")},
        {"--token-minutes", "N", "how long a challenge's token holds (default 30)",
         number(minutes, 1, 24 * 60, "--token-minutes: from 1 to 1440")},
        {"--tokens-per-client", "N", "live challenges per client, 0 for no limit",
         number(api.settings.perClient.liveTokens, 0, 1000000,
                "--tokens-per-client: live challenges per client, 0 for no limit")},
        {"--runs-per-client", "N", "runs queued or verifying per client, 0 for no limit",
         number(api.settings.perClient.outstandingRuns, 0, 1000000,
                "--runs-per-client: runs queued or verifying per client, 0 for no limit")},
        {"--bytes-per-client", "N", "bytes of recordings a day per client, 0 for no limit",
         [&](std::string_view v) {
             number(bytes, 0, 2000000000,
                    "--bytes-per-client: bytes of recordings a day per client, 0 for no limit")(v);
             api.settings.perClient.bytesPerDay = bytes;
         }},
        {"--trust-proxy", "", "take the client's address from the proxy in front (X-Forwarded-For)",
         [&](std::string_view) { api.settings.trustProxy = true; }},
        {"--daily-secret", "FILE", "the secret the day's challenges are drawn from", text(secretFile)},
        {"--test-time", "SECONDS", "for tests only: the clock starts at this time since the epoch and runs on",
         [&](std::string_view v) {
             // For tests only: the server's clock starts at this time (seconds
             // since the epoch) and runs on from there, so that a test can
             // play one day, the next, and a token's end.
             std::string text(v);
             char* end = nullptr;
             long long t = std::strtoll(text.c_str(), &end, 10);
             if (text.empty() || *end || t < 0 || t > 253402300799LL)
                 throw hosts::session::UsageError{"--test-time: seconds since the epoch, for tests only"};
             testTime = t;
         }},
    };
    options.unknown = options.missing = server::optionRefusal;
    try {
        if (options.parse(argc, argv).ended) return status::Ok;
    } catch (const hosts::session::UsageError& e) {
        return usage(e.message);
    }
    if (db.empty() || data.empty()) return usage("--db and --data are needed");
    auto colon = listen.rfind(':');
    int port = 0;
    if (colon == std::string::npos || !wholeNumber(listen.c_str() + colon + 1, 0, 65535, port))
        return usage("--listen: ADDR:PORT");
    std::string host = listen.substr(0, colon);
    api.settings.tokenSeconds = minutes * 60;
    if (secretFile.empty()) {
        // A day's clock is kept once drawn, so a secret of this process's
        // own serves as well while one server draws them.
        try {
            api.settings.dailySecret = server::randomDailySecret();
        } catch (const server::RandomError& e) {
            std::fprintf(stderr, "plumpedal-server: no daily secret: %s\n", e.message.c_str());
            return status::Unavailable;
        }
    } else {
        std::string why;
        std::optional<std::string> secret = server::readDailySecret(secretFile, why);
        if (!secret) {
            std::fprintf(stderr, "plumpedal-server: %s\n", why.c_str());
            return status::NoInput;
        }
        api.settings.dailySecret = std::move(*secret);
    }
    try {
        api.official = server::officialFiles(data);
        api.db = std::make_unique<server::Connections>([db] { return server::openDatabase(db); }, kConnections);
        server::migrate(*api.db->take());
    } catch (const server::DatabaseError& e) {
        std::fprintf(stderr, "plumpedal-server: %s\n", e.message.c_str());
        return status::Unavailable;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plumpedal-server: %s\n", e.what());
        return status::NoInput;
    }
    api.limit = std::make_unique<server::RateLimit>(api.settings.requestsPerMinute);
    if (testTime) {
        const std::int64_t offset = *testTime - static_cast<std::int64_t>(std::time(nullptr));
        api.now = [offset] { return static_cast<std::int64_t>(std::time(nullptr)) + offset; };
    } else {
        api.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    }

    server::http::Limits limits;
    limits.bodyBytes = server::kMaxRecordingBytes;
    // Descriptors kept for the database, the data files and the loop itself.
    constexpr std::size_t kSpare = 64 + 2 * kConnections;
    const std::size_t files = raiseOpenFiles();
    limits.connections = std::min(limits.connections, files > 2 * kSpare ? files - kSpare : kSpare);
    // Behind a proxy every connection comes from the proxy: it caps its
    // clients' connections, we cannot.
    if (api.settings.trustProxy) limits.perClient = 0;
    server::http::Server svr(server::service(api, limits), limits);
    std::string why;
    port = svr.listen(host, port, why);
    if (port < 0) {
        std::fprintf(stderr, "plumpedal-server: cannot listen on %s: %s\n", listen.c_str(), why.c_str());
        return status::Unavailable;
    }
    // The port on stdout, for whoever started it with port 0.
    std::printf("plumpedal-server listening on http://%s:%d/\n", host.c_str(), port);
    std::fflush(stdout);
    svr.run();
    return status::Ok;
}
