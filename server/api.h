// The table's HTTP interface: challenges, runs, their recordings, the best
// games and a page that shows them. Every answer is JSON but the page and
// the recordings; every refusal names its reason.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/session/recording.h"
#include "server/database.h"
#include "server/http_server.h"
#include "server/rate_limit.h"
#include "server/store.h"

namespace server {

struct ApiSettings {
    std::int64_t tokenSeconds = 30 * 60;  // a game and its name, with time to spare
    int requestsPerMinute = 120;  // per client address; 0: no limit
    bool trustProxy = false;  // take the address from X-Forwarded-For
    ClientLimits perClient = kDefaultClientLimits;  // live tokens, runs waiting, bytes a day
    // The daily clocks' secret: from a file, or random bytes of this
    // process's own; never stored, never written out.
    std::string dailySecret;
};

// The service's connections to its database, one to a request while it
// works. PostgreSQL serves up to `most` side by side; SQLite gets one, as
// the file has one writer: taking turns here is quicker than polling the
// file's lock.
class Connections {
public:
    // Opens the first connection at once, so that a database out of reach
    // is known at start.
    Connections(std::function<std::unique_ptr<Database>()> open, std::size_t most);

    class Lease {
    public:
        Lease(Connections& pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        Database& operator*() const { return *db_; }
        Database* operator->() const { return db_.get(); }

    private:
        Connections& pool_;
        std::unique_ptr<Database> db_;
    };
    // An idle connection, a new one while there are fewer than `most`, or
    // the next one given back within kLockWait; else DatabaseError, busy.
    Lease take();

private:
    std::function<std::unique_ptr<Database>()> open_;
    std::size_t most_, opened_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Database>> idle_;
};

struct Api {
    ApiSettings settings;
    std::unique_ptr<Connections> db;
    std::vector<hosts::session::FileHash> official;
    std::unique_ptr<RateLimit> limit;
    std::function<std::int64_t()> now;  // seconds since the epoch
};

// What the transport serves: the routes, the rate limit and the refusals,
// each of the transport's own naming the limit it was past.
http::Service service(Api& api, const http::Limits& limits);

std::string htmlEscaped(const std::string& text);

}  // namespace server
