/*
 * Queues pictures in the order they were made, each with the page time it is due, and hands out
 * the newest that qualifies while dropping the older ones. Due times need not rise along the
 * queue, since every turn starts its own timing.
 */
#include "hosts/web/waiting_pictures.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace hosts::web {

void WaitingPictures::add(platform::DisplayCapture capture, std::uint64_t retrace, platform::ProgramTime t,
                          double nowMs, double speed) {
    double dueMs = nowMs;
    // Speed 0 must take this branch, or the division below would be by zero.
    if (turnFirstMs_ < 0 || speed <= 0 || t < turnFirstTime_) {
        turnFirstMs_ = nowMs;
        turnFirstTime_ = t;
    } else {
        // At speed 4, a picture one retrace after the turn's first is due 14.29 / 4 = 3.57 ms
        // after it.
        dueMs = turnFirstMs_ + static_cast<double>(t - turnFirstTime_) * 1000.0 /
                                   static_cast<double>(platform::kTimePerSecond) / speed;
    }
    if (pictures_.size() == kMostWaiting) pictures_.pop_front();
    pictures_.push_back({std::move(capture), retrace, dueMs});
}

std::optional<WaitingPicture> WaitingPictures::take(double nowMs, double aheadMs) {
    // From the newest: a turn's first picture, due at once, may be due
    // before the last turn's last.
    auto due = std::find_if(pictures_.rbegin(), pictures_.rend(),
                            [&](const WaitingPicture& p) { return p.dueMs <= nowMs + aheadMs; });
    if (due == pictures_.rend()) return std::nullopt;
    // base() points one past the picture found, so the erase removes it too, after it is moved
    // out.
    auto after = due.base();
    WaitingPicture picture = std::move(*std::prev(after));
    pictures_.erase(pictures_.begin(), after);
    return picture;
}

double WaitingPictures::nextDueMs() const {
    if (pictures_.empty()) return -1;
    return std::min_element(pictures_.begin(), pictures_.end(),
                            [](const WaitingPicture& a, const WaitingPicture& b) { return a.dueMs < b.dueMs; })
        ->dueMs;
}

std::optional<WaitingPicture> WaitingPictures::takeLatest() {
    if (pictures_.empty()) return std::nullopt;
    WaitingPicture picture = std::move(pictures_.back());
    pictures_.clear();
    return picture;
}

}  // namespace hosts::web
