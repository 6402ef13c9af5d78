/*
 * Counts requests per address, under one mutex, in windows that open at the address's own request.
 */
#include "server/rate_limit.h"

namespace server {

bool RateLimit::allow(const std::string& address, std::int64_t now) {
    if (perMinute_ <= 0) return true;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(address);
    if (it == windows_.end()) {
        if (windows_.size() >= kMaxAddresses) {
            std::erase_if(windows_, [&](const auto& w) { return now - w.second.start >= 60; });
            if (windows_.size() >= kMaxAddresses) return false;
        }
        it = windows_.emplace(address, Window{now, 0}).first;
    }
    Window& w = it->second;
    if (now - w.start >= 60) w = Window{now, 0};
    // With a limit of 120, the 121st request in a window is refused, and still counted.
    return ++w.count <= perMinute_;
}

}  // namespace server
