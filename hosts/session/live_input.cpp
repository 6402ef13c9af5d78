#include "hosts/session/live_input.h"

#include <algorithm>

#include "hosts/session/recording_text.h"

namespace hosts::session {

using platform::ProgramTime;

void LiveInput::schedule(TimedEvent e, std::uint64_t ms, ProgramTime now) {
    if (ending_) return;
    // From a moment after now: the clock has not passed that time yet, and
    // a replay meets it at the same point of the program.
    if (!batchStarted_) {
        batchStarted_ = true;
        batchStartMs_ = ms;
        batchStartAt_ = now + 1;
    }
    ProgramTime at = batchStartAt_ + platform::milliseconds(ms >= batchStartMs_ ? ms - batchStartMs_ : 0);
    e.at = std::max({at, now + 1, last_ + 1});
    last_ = e.at;
    if (e.kind == TimedEvent::Kind::End) ending_ = true;
    queue_.push_back(e);
}

bool LiveInput::deliverNext(const std::function<void(const std::string& line)>& record) {
    TimedEvent e = queue_.front();
    queue_.pop_front();
    deliverEvent(e);
    record(eventLine(e));
    return e.kind != TimedEvent::Kind::End;
}

}  // namespace hosts::session
