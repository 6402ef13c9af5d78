// Requests per client in a one-minute window, a client keyed as
// clientKey() keys it (an IPv6 /64 is one client). The map is capped: when
// it is full, the oldest window goes to make room, so that a newcomer is
// never refused for others' sake; a client whose window went starts a new
// one.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class RateLimit {
public:
    static constexpr std::size_t kMaxClients = 100000;
    static constexpr std::int64_t kWindowSeconds = 60;
    explicit RateLimit(int perMinute, std::size_t most = kMaxClients) : perMinute_(perMinute), most_(most) {}
    // False when the address's client has used up its minute. perMinute 0: no limit.
    bool allow(const std::string& address, std::int64_t nowSeconds);

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
        std::list<std::string>::iterator age;  // its place in oldest_
    };
    int perMinute_;
    std::size_t most_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    std::list<std::string> oldest_;  // the keys, by their window's start, oldest first
};

}  // namespace server
