// plumpedal-server: the online hi-score table's HTTP service. See the
// README's "Online table" for the command line.
#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "hosts/session/exit_status.h"
#include "server/api.h"
#include "server/run_checks.h"
#include "server/store.h"

namespace {

namespace status = hosts::session::exit_status;

constexpr const char* kUsage =
    "usage: plumpedal-server --db table.sqlite|postgresql://... --data DIR [--listen ADDR:PORT]\n"
    "                        [--rate N] [--token-minutes N] [--trust-proxy]\n";

// Connections waiting to be taken; the system caps it (net.core.somaxconn).
constexpr int kBacklog = SOMAXCONN;
// Connections served at once.
constexpr std::size_t kWorkers = 128;
// Connections to PostgreSQL at most, side by side: about one a core. The
// submissions it queues write rows of their own, so they seldom wait for
// each other; one connection made them take turns (about 1 ms each).
constexpr std::size_t kConnections = 16;

httplib::Server* running = nullptr;

void stop(int) {
    if (running) running->stop();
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return status::Ok;
        } else if (arg == "--version") {
            std::puts("plumpedal-server " PLUMPEDAL_VERSION);
            return status::Ok;
        } else if (arg == "--db" && (v = value())) {
            db = v;
        } else if (arg == "--data" && (v = value())) {
            data = v;
        } else if (arg == "--listen" && (v = value())) {
            listen = v;
        } else if (arg == "--rate" && (v = value())) {
            if (!wholeNumber(v, 0, 1000000, api.settings.requestsPerMinute))
                return usage("--rate: requests a minute per address, 0 for no limit");
        } else if (arg == "--token-minutes" && (v = value())) {
            if (!wholeNumber(v, 1, 24 * 60, minutes)) return usage("--token-minutes: from 1 to 1440");
        } else if (arg == "--trust-proxy") {
            api.settings.trustProxy = true;
        } else {
            return usage("unknown option or missing value: " + arg.substr(0, 60));
        }
    }
    if (db.empty() || data.empty()) return usage("--db and --data are needed");
    auto colon = listen.rfind(':');
    int port = 0;
    if (colon == std::string::npos || !wholeNumber(listen.c_str() + colon + 1, 0, 65535, port))
        return usage("--listen: ADDR:PORT");
    std::string host = listen.substr(0, colon);
    api.settings.tokenSeconds = minutes * 60;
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
    api.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

    httplib::Server svr;
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(10, 0);
    svr.set_keep_alive_max_count(1000);
    // A connection kept alive holds its worker until it closes (or sits
    // idle for 5 s), so the library's pool of one worker a core (14 here)
    // left the fifteenth browser waiting for another to leave. Workers
    // mostly wait on their sockets.
    svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // An answer goes out in a few writes; with Nagle's algorithm the last
    // waited for the client's delayed acknowledgement, 40 ms on a kept
    // connection.
    svr.set_tcp_nodelay(true);
    // Debian's libcpp-httplib is built with a listen backlog of 5, and the
    // value lives in the library, out of reach of any definition of ours:
    // of many clients connecting at once, the seventh had its handshake
    // dropped and tried again a second later. The listening socket is kept
    // as the library makes it and told to listen again, with room.
    int listening = -1;
    svr.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    server::addRoutes(svr, api);
    running = &svr;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    if (port == 0)
        port = svr.bind_to_any_port(host);
    else if (!svr.bind_to_port(host, port))
        port = -1;
    if (port < 0) {
        std::fprintf(stderr, "plumpedal-server: cannot listen on %s\n", listen.c_str());
        return status::Unavailable;
    }
    if (listening < 0 || ::listen(listening, kBacklog) != 0)
        std::fprintf(stderr, "plumpedal-server: the listen backlog stays at the library's 5: %s\n",
                     std::strerror(errno));
    // The port on stdout, for whoever started it with port 0.
    std::printf("plumpedal-server listening on http://%s:%d/\n", host.c_str(), port);
    std::fflush(stdout);
    svr.listen_after_bind();
    return status::Ok;
}
