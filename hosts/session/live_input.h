// What a player does, handed to the program in program time. A real-time
// host sees the player's keys in batches (each time it reads its events);
// every event is made due a moment after the clock's now, as far apart as
// the player did them, and never before the one before. The clock then
// meets them in its own order, exactly as it meets a replay's input, so a
// recording of them plays again to the same bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "hosts/session/timed_input.h"
#include "platform/host.h"

namespace hosts::session {

class LiveInput {
public:
    // The host begins reading its events again: the first it schedules is
    // due a moment after now.
    void newBatch() { batchStarted_ = false; }
    // An event the player did at `ms` on the host's own millisecond clock.
    void schedule(TimedEvent e, std::uint64_t ms, platform::ProgramTime now);
    // The events of a recording shown, at their own times.
    void play(const std::vector<TimedEvent>& events) { queue_.assign(events.begin(), events.end()); }
    platform::ProgramTime next() const { return queue_.empty() ? platform::kNever : queue_.front().at; }
    // The next event handed to the keyboard, then its line given to
    // `record` for the host's recording (a host that shows one writes
    // nothing); false when it was the session's end.
    bool deliverNext(const std::function<void(const std::string& line)>& record);
    // The session's end has been scheduled: nothing after it counts.
    bool ending() const { return ending_; }

private:
    std::deque<TimedEvent> queue_;
    platform::ProgramTime last_ = 0;
    // The first event of the latest batch: its host time and its program time.
    std::uint64_t batchStartMs_ = 0;
    platform::ProgramTime batchStartAt_ = 0;
    bool batchStarted_ = false;
    bool ending_ = false;
};

}  // namespace hosts::session
