/*
 * Holds many unfinished HTTP requests open against a server on loopback, all from one background
 * thread. The constructor turns the groups into slots, one for each connection, and then starts
 * the thread; from there on the slots are that thread's own until the destructor has joined it. A
 * round sends one more header line on each live connection and reopens the rest. The counters are
 * atomic, so a test can read them while rounds go on.
 */
#include "tests/server/slow_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int connectFrom(const std::string& from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // On Linux the send timeout bounds connect as well, so one unanswered connect holds up a round
    // for about a second, not for minutes.
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in here{}, there{};
    here.sin_family = there.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &here.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &there.sin_addr);
    there.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&there), sizeof there) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A short write or a full buffer counts as failure, and the caller then drops the connection.
bool sendAll(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
}

// Whether the server has closed it (or reset it).
bool closedByServer(int fd) {
    char c;
    // Peeking leaves the stream as it is; a waiting byte of an answer counts as still open.
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

void raiseOpenFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

std::vector<SlowClients::Group> SlowClients::spread(int first, int count, int each) {
    std::vector<Group> out;
    for (int i = 0; i < count; ++i) {
        int n = first + i;
        out.push_back({"127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250), each});
    }
    return out;
}

SlowClients::SlowClients(int port, std::vector<Group> groups, std::chrono::milliseconds every) : port_(port) {
    raiseOpenFileLimit();
    for (const Group& g : groups)
        for (int i = 0; i < g.connections; ++i) slots_.push_back({g.from});
    thread_ = std::thread([this, every] { loop(every); });
}

SlowClients::~SlowClients() {
    stop_ = true;
    // Joined first, so that no round uses a descriptor closed below.
    thread_.join();
    for (Slot& s : slots_)
        if (s.fd >= 0) close(s.fd);
}

void SlowClients::loop(std::chrono::milliseconds every) {
    while (!stop_) {
        auto next = std::chrono::steady_clock::now() + every;
        int open = 0;
        for (Slot& s : slots_) {
            if (stop_) return;
            if (s.fd >= 0 && !closedByServer(s.fd) &&
                sendAll(s.fd, "X-Slow-" + std::to_string(++s.lines % 50) + ": still coming\r\n")) {
                ++open;  // kept by the server since the last round
                continue;
            }
            if (s.fd >= 0) close(s.fd);
            s.fd = connectFrom(s.from, port_);
            if (s.fd < 0) continue;
            ++opened_;
            s.lines = 0;
            if (!sendAll(s.fd, "POST /api/runs?token=0123456789abcdef0123456789abcdef HTTP/1.1\r\nHost: h\r\n")) {
                close(s.fd);
                s.fd = -1;
            }
        }
        // Connections made in this round are not in it: they count once they last to the next.
        open_ = open;
        ++rounds_;
        // Short naps let the destructor end the wait early.
        while (!stop_ && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
