// The table's HTTP interface: challenges, runs, their recordings, the best
// games and a page that shows them. Every answer is JSON but the page and
// the recordings; every refusal names its reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/session/recording.h"
#include "server/database.h"
#include "server/rate_limit.h"

namespace httplib {
class Server;
}

namespace server {

struct ApiSettings {
    std::int64_t tokenSeconds = 30 * 60;  // a game and its name, with time to spare
    int requestsPerMinute = 120;  // per client address; 0: no limit
    bool trustProxy = false;  // take the address from X-Forwarded-For
};

struct Api {
    ApiSettings settings;
    std::unique_ptr<Database> db;
    std::mutex dbMutex;  // one connection, one statement at a time
    std::vector<hosts::session::FileHash> official;
    std::unique_ptr<RateLimit> limit;
    std::function<std::int64_t()> now;  // seconds since the epoch
};

void addRoutes(httplib::Server& server, Api& api);

std::string htmlEscaped(const std::string& text);

}  // namespace server
