// Requests per client address in a one-minute window. The map is capped:
// past its size the old windows are swept, and if every one is current the
// newcomer is refused rather than the map grown.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class RateLimit {
public:
    explicit RateLimit(int perMinute) : perMinute_(perMinute) {}
    // False when the address has used up its minute. perMinute 0: no limit.
    bool allow(const std::string& address, std::int64_t nowSeconds);

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
    };
    static constexpr std::size_t kMaxAddresses = 100000;
    int perMinute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

}  // namespace server
