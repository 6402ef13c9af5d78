// The table's HTTP/1.1 transport, event-driven: one thread reads and writes
// every connection, and a request reaches a worker only once it is whole.
// A connection costs a little memory until then, never a thread, and has a
// deadline for its whole head (from its start, or from the answer before it
// on a kept connection) and another for its body: a client that trickles a
// byte every few seconds is cut all the same. Each client (an IPv4 address,
// an IPv6 /64) may hold a few connections at once; more are closed as they
// are accepted.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/refusal.h"

namespace server::http {

// One request, as a handler sees it: the path and query decoded, the
// header lines in their order.
struct Request {
    std::string method, path, body;
    std::string remote_addr;  // the connection's peer
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> matches;  // the route's groups; [0] the whole path

    bool has_header(const std::string& name) const;
    // The first line's value, or "".
    std::string get_header_value(const std::string& name) const;
    // Every line's value, in order.
    std::vector<std::string> get_header_values(const std::string& name) const;
    bool has_param(const std::string& name) const;
    std::string get_param_value(const std::string& name) const;  // the first
    std::size_t get_param_value_count(const std::string& name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body, content_type;

    void set_header(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
    void set_content(std::string text, const std::string& type) {
        body = std::move(text);
        content_type = type;
    }
};

// What the transport takes of the service.
struct Service {
    // On the event loop, once the head is whole and before the body is
    // read: an answer that ends the request there (a rate limit), or none.
    // Must not block.
    std::function<std::optional<Response>(const Request&)> admit;
    // On a worker, with the whole request.
    std::function<Response(Request&)> handle;
    // The answer to a request the transport refuses itself: Unreadable (not
    // HTTP it reads), BodyTooLarge, AddressTooLong, HeadTooLarge, or
    // ServerFailed (a handler that threw past the service's own catch).
    std::function<Response(RefusalKind kind)> refusal;
};

struct Limits {
    std::chrono::milliseconds head{10000};  // the whole request head
    std::chrono::milliseconds body{30000};  // the whole body, from its head
    std::chrono::milliseconds write{30000};  // the whole answer
    std::size_t bodyBytes = 256 * 1024;
    std::size_t headBytes = 96 * 1024;  // request line and header lines together
    std::size_t targetBytes = 8 * 1024;
    std::size_t perClient = 128;  // open connections per client; 0: no cap (behind a proxy)
    std::size_t connections = 16384;  // open connections at most
    std::size_t workers = 32;  // threads that run handlers
};

class Server {
public:
    Server(Service service, Limits limits);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on host:port (port 0: any); the port, or -1 with the reason.
    int listen(const std::string& host, int port, std::string& why);
    // Serves until SIGTERM or SIGINT, or stop().
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server::http
