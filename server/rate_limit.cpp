/*
 * Counts requests per client key in fixed windows under one mutex; a list ordered by window start
 * picks which key to drop when the map is full.
 */
#include "server/rate_limit.h"

#include "server/client_key.h"

namespace server {

bool RateLimit::allow(const std::string& address, std::int64_t now) {
    if (perMinute_ <= 0) return true;
    const std::string key = clientKey(address);
    std::lock_guard lock(mutex_);
    auto it = windows_.find(key);
    if (it == windows_.end()) {
        while (!oldest_.empty() && windows_.size() >= most_) {
            windows_.erase(oldest_.front());
            oldest_.pop_front();
        }
        it = windows_.emplace(key, Window{now, 0, {}}).first;
        it->second.age = oldest_.insert(oldest_.end(), key);
    }
    Window& w = it->second;
    if (now - w.start >= kWindowSeconds) {
        w.start = now;
        w.count = 0;
        // splice keeps w.age valid while moving the restarted key to the back.
        oldest_.splice(oldest_.end(), oldest_, w.age);
    }
    // Refused calls count too.
    return ++w.count <= perMinute_;
}

}  // namespace server
