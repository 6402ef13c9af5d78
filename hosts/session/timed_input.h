// Input at exact program times, as a recording holds it and a real-time
// host schedules it: an event, handing it to the emulated keyboard at its
// time, and a recording's whole list of them handed over in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"

namespace hosts::session {

struct TimedEvent {
    enum class Kind { Press, Release, Typed, End } kind = Kind::Press;
    platform::ProgramTime at = 0;
    platform::keyboard::Key key{};  // Press, Release
    std::uint8_t character = 0, scanCode = 0;  // Typed
};

// Hands an event to the keyboard, now (at its time); false when it is the
// end of the session.
bool deliverEvent(const TimedEvent& e);

// A recording's input, handed to the keyboard at its times.
class TimedInput {
public:
    explicit TimedInput(std::vector<TimedEvent> events) : events_(std::move(events)) {}
    platform::ProgramTime nextTime() const { return next_ < events_.size() ? events_[next_].at : platform::kNever; }
    platform::ProgramTime lastTime() const { return events_.empty() ? 0 : events_.back().at; }
    // Hands over the next event; false when it is the end of the session.
    bool deliverNext();

private:
    std::vector<TimedEvent> events_;
    std::size_t next_ = 0;
};

}  // namespace hosts::session
