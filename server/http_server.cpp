/*
 * Serves HTTP/1.0 and 1.1: one event-loop thread accepts connections and runs a coroutine for
 * each, which takes its requests one after another, while handlers run on a pool of workers. A
 * request's head is read first, under its own size cap and deadline; service.admit may then answer
 * before any body is asked for; the body follows under its own limits, and service.handle gives
 * the answer. listen has to succeed before run, which returns after stop or on SIGTERM or SIGINT.
 */
#include "server/http_server.h"

#include "server/client_key.h"

#include <strings.h>
#include <sys/socket.h>
#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (and '+' as a space in a query); a stray '%' is kept.
std::string decoded(std::string_view text, bool query) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int high, low;
        // Both digits must lie within the text and be hex: "%2F" becomes "/", while "%4" at the
        // end or "%zz" goes through unchanged.
        if (c == '%' && i + 2 < text.size() && (high = hexDigit(text[i + 1])) >= 0 &&
            (low = hexDigit(text[i + 2])) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && query) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before it decodes, so that an escaped '&' or '=' stays part of its value: /a?x=1%262&y
// gives the path /a, x as "1&2" and y as an empty string. Order and duplicates are kept.
void splitTarget(std::string_view target, Request& req) {
    auto mark = target.find('?');
    req.path = decoded(target.substr(0, mark), false);
    if (mark == std::string_view::npos) return;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            req.params.emplace_back(decoded(pair.substr(0, eq), true),
                                    eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
}

bool knownMethod(std::string_view m) {
    for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"})
        if (m == known) return true;
    return false;
}

// What a read ended with that leaves nothing to answer: the client went,
// or its deadline passed.
bool quietEnd(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
           ec == bhttp::error::partial_message || ec == asio::error::broken_pipe;
}

}  // namespace

bool Request::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return true;
    return false;
}

std::string Request::get_header_value(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

std::vector<std::string> Request::get_header_values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) out.push_back(v);
    return out;
}

bool Request::has_param(const std::string& name) const {
    for (const auto& [k, v] : params)
        if (k == name) return true;
    return false;
}

// Names compare exactly here, unlike header names. The first of several wins, and an absent one
// gives an empty string, which has_param tells from an empty value.
std::string Request::get_param_value(const std::string& name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

std::size_t Request::get_param_value_count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; }));
}

struct Server::Impl {
    Service service;
    Limits limits;
    // Counted on the event loop's thread alone; declared before it, so that
    // connections still open when it goes find their counts.
    std::unordered_map<std::string, std::size_t> perClient;
    std::size_t open = 0;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::thread_pool workers;

    Impl(Service s, Limits l) : service(std::move(s)), limits(l), workers(l.workers) {}

    // A connection's share of the counts, given back when it ends.
    struct Held {
        Impl& impl;
        std::string key;
        // Runs however the session ends: by a return, an exception or the destruction of a
        // suspended coroutine. The entry goes at zero, so that the map does not grow with every
        // client ever seen.
        ~Held() {
            --impl.open;
            auto it = impl.perClient.find(key);
            if (it != impl.perClient.end() && --it->second == 0) impl.perClient.erase(it);
        }
    };

    awaitable<void> acceptLoop() {
        asio::steady_timer pause(io);
        for (;;) {
            beast::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            // A closed acceptor ends the loop; any other error is taken as passing and accepting
            // goes on.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) {
                // Out of descriptors, most likely: let connections end first.
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            tcp::endpoint peer = socket.remote_endpoint(ec);
            if (ec) continue;
            std::string address = peer.address().to_string(), key = clientKey(address);
            // A perClient limit of 0 means none. Looking up the key can add an entry of zero,
            // which has to go again, or refused clients would pile up in the map.
            if (open >= limits.connections || (limits.perClient && perClient[key] >= limits.perClient)) {
                if (perClient[key] == 0) perClient.erase(key);
                socket.close(ec);  // refused as it came: it costs nothing further
                continue;
            }
            // Counted before the session starts, so that the next accept already sees this
            // connection; the session's Held gives the share back.
            ++open;
            ++perClient[key];
            socket.set_option(tcp::no_delay(true), ec);
            asio::co_spawn(io, session(std::move(socket), address, key), asio::detached);
        }
    }

    // Writes an answer; false when the connection is done for. (Taken by value: a coroutine keeps its arguments, not
    // what they refer to.)
    awaitable<bool> send(beast::tcp_stream& stream, Response r, bool keep, bool head) {
        bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), 11};
        for (const auto& [k, v] : r.headers) res.insert(k, v);
        if (!r.content_type.empty()) res.set(bhttp::field::content_type, r.content_type);
        res.body() = std::move(r.body);
        res.keep_alive(keep);
        // Sets Content-Length from the body, so it has to run before the body of an answer to HEAD
        // is cleared.
        res.prepare_payload();
        if (head) res.body().clear();  // its length stays in the head
        stream.expires_after(limits.write);
        beast::error_code ec;
        co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        co_return !ec && keep;
    }

    // Ends a connection that may still be sending (a body refused before it
    // was read): closing at once would reset it, and the client could lose
    // the answer. The rest is read and dropped, for a short while.
    awaitable<void> linger(beast::tcp_stream& stream) {
        beast::error_code ec;
        // Ending the sending side first tells the client that the answer is complete, while its
        // own bytes are still taken in.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Set once for the whole loop: the client has two seconds in all, not two for each read.
        stream.expires_after(std::chrono::seconds(2));
        static char sink[16384];
        for (std::size_t dropped = 0; !ec && dropped < 2 * limits.bodyBytes;)
            dropped +=
                co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        stream.socket().close(ec);
    }

    // Serves one connection from its first request to its last. The arguments come by value, as
    // the coroutine outlives the accept loop's turn that started it. Held is made first, so that
    // each way out gives the count back.
    awaitable<void> session(tcp::socket socket, std::string address, std::string key) {
        Held held{*this, std::move(key)};
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        // The first head is due from the connection's start, each next one
        // from the answer before it.
        stream.expires_after(limits.head);
        for (;;) {
            // A parser reads one message, so each request gets a new one; the buffer lives on
            // across them and may already hold the start of the next request.
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(limits.headBytes));
            // With a lower limit the parser would fail on a large Content-Length while still
            // reading the head, before admit had its say.
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // checked below, after the limits
            beast::error_code ec;
            co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (quietEnd(ec)) co_return;
                RefusalKind kind = RefusalKind::Unreadable;
                if (ec == bhttp::error::header_limit) {
                    // Past the cap before the request line ended: the address.
                    std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
                    kind = seen.find('\n') == std::string_view::npos ? RefusalKind::AddressTooLong
                                                                     : RefusalKind::HeadTooLarge;
                }
                co_await send(stream, service.refusal(kind), false, false);
                co_await linger(stream);
                co_return;
            }
            auto& head = parser.get();
            Request req;
            req.method = std::string(head.method_string());
            req.remote_addr = address;
            const unsigned version = head.version();
            const bool isHead = req.method == "HEAD";
            for (const auto& field : head) req.headers.emplace_back(field.name_string(), field.value());
            const bool hasBody = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
            auto refuse = [&](RefusalKind kind) { return send(stream, service.refusal(kind), false, isHead); };
            if ((version != 10 && version != 11) || !knownMethod(req.method)) {
                co_await refuse(RefusalKind::Unreadable);
                co_await linger(stream);
                co_return;
            }
            if (head.target().size() > limits.targetBytes) {
                co_await refuse(RefusalKind::AddressTooLong);
                co_await linger(stream);
                co_return;
            }
            splitTarget(std::string_view(head.target().data(), head.target().size()), req);
            if (std::optional<Response> early = service.admit(req)) {
                // With a body still unread the connection cannot be kept: the body's bytes would
                // be taken for the next request's head.
                const bool keep = !hasBody && head.keep_alive();
                if (!co_await send(stream, std::move(*early), keep, isHead)) {
                    if (hasBody) co_await linger(stream);
                    co_return;
                }
                stream.expires_after(limits.head);
                continue;
            }
            // A declared length is judged before the body is read; a chunked body declares none
            // and is caught by body_limit while it comes in.
            if (parser.content_length() && *parser.content_length() > limits.bodyBytes) {
                co_await refuse(RefusalKind::BodyTooLarge);
                co_await linger(stream);
                co_return;
            }
            // A POST has to say how its body ends, by length or by chunks; with neither it is
            // refused, not taken as empty.
            if (req.method == "POST" && !parser.chunked() && !parser.content_length()) {
                co_await refuse(RefusalKind::Unreadable);
                co_await linger(stream);
                co_return;
            }
            if (hasBody) {
                // Such a client holds its body back until told to go on. It is told only here,
                // past the checks on the head; a request refused above gets its final answer
                // instead.
                if (sameName(req.get_header_value("Expect"), "100-continue")) {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    stream.expires_after(limits.write);
                    co_await asio::async_write(stream, asio::buffer(kContinue, sizeof kContinue - 1),
                                               asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) co_return;
                }
                // Brings the cap down from the maximum set above, before any of the body is
                // parsed.
                parser.body_limit(limits.bodyBytes);
                stream.expires_after(limits.body);
                co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
                if (ec == bhttp::error::body_limit) {
                    co_await refuse(RefusalKind::BodyTooLarge);
                    co_await linger(stream);
                    co_return;
                }
                if (ec) {
                    if (!quietEnd(ec)) {
                        co_await refuse(RefusalKind::Unreadable);
                        co_await linger(stream);
                    }
                    co_return;
                }
                req.body = std::move(parser.get().body());
            }
            // A kept connection holds no more than its next head needs.
            buffer.shrink_to_fit();
            const bool keep = head.keep_alive();
            // The handler may wait on the database: on a worker, so that
            // the loop goes on serving everyone else meanwhile.
            stream.expires_never();
            Response res;
            try {
                // The request is captured by reference, which holds because this coroutine, whose
                // frame owns it, stays suspended until the worker is done. use_awaitable brings
                // the result back to the loop's thread, so that the stream is used there alone. An
                // exception from handle is rethrown at this co_await.
                res = co_await asio::co_spawn(
                    workers, [this, &req]() -> awaitable<Response> { co_return service.handle(req); },
                    asio::use_awaitable);
            } catch (...) {
                // The client gets an answer even when the handler throws, and the connection may
                // still be kept, as the request was read in full.
                res = service.refusal(RefusalKind::ServerFailed);
            }
            if (!co_await send(stream, std::move(res), keep, isHead)) {
                beast::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                co_return;
            }
            stream.expires_after(limits.head);
        }
    }
};

Server::Server(Service service, Limits limits) : impl_(std::make_unique<Impl>(std::move(service), limits)) {}

// Handlers use the service and requests held in suspended sessions, so they must be done before
// Impl's members go. stop drops the work not yet begun, and join waits for what is running.
Server::~Server() {
    impl_->workers.stop();
    impl_->workers.join();
}

int Server::listen(const std::string& host, int port, std::string& why) {
    beast::error_code ec;
    tcp::endpoint at;
    // A literal address is used as it is; otherwise the name is resolved and its first address
    // alone is bound.
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
        at = tcp::endpoint(address, static_cast<unsigned short>(port));
    } else {
        tcp::resolver resolver(impl_->io);
        auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec || found.empty()) {
            why = "cannot resolve " + host + ": " + ec.message();
            return -1;
        }
        at = found.begin()->endpoint();
    }
    tcp::acceptor& a = impl_->acceptor;
    a.open(at.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(at, ec);
    // Room for a burst of connections: the system caps it (somaxconn).
    if (!ec) a.listen(SOMAXCONN, ec);
    // The steps above run only while ec is clear, so it holds the first failure. Closing the
    // acceptor lets listen be tried again.
    if (ec) {
        why = ec.message();
        a.close();
        return -1;
    }
    // Asked of the socket itself, so that port 0 returns the port the system chose.
    return a.local_endpoint().port();
}

// Blocks the calling thread, which becomes the loop's own until the loop is stopped.
void Server::run() {
    asio::signal_set signals(impl_->io, SIGTERM, SIGINT);
    signals.async_wait([this](const beast::error_code& ec, int) {
        if (!ec) stop();
    });
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->io.run();
}

void Server::stop() {
    // Posted, so that the acceptor is closed on the loop's thread whichever thread calls stop.
    // io.stop makes run return without waiting for open connections; their suspended coroutines
    // are destroyed with io.
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->io.stop();
    });
}

}  // namespace server::http
