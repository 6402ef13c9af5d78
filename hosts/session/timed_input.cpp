/*
 * Passes one event to the emulated keyboard, a press with the host's current time; false means the
 * End event was met.
 */
#include "hosts/session/timed_input.h"

namespace hosts::session {

namespace keyboard = platform::keyboard;

bool deliverEvent(const TimedEvent& e) {
    platform::ProgramTime now = platform::host().now();
    switch (e.kind) {
        case TimedEvent::Kind::Press: keyboard::keyPressed(e.key, now); break;
        case TimedEvent::Kind::Release: keyboard::keyReleased(e.key); break;
        case TimedEvent::Kind::Typed: keyboard::typeCharacter(e.character, e.scanCode); break;
        case TimedEvent::Kind::End: return false;
    }
    return true;
}

// Needs an event left: next_ is used unchecked, and moves past End too.
bool TimedInput::deliverNext() { return deliverEvent(events_[next_++]); }

}  // namespace hosts::session
