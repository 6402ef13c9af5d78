/*
 * Holds the state behind a viewer's pause, speed, step and seeks, which the host polls and carries
 * out. A seek sets either target_ (run on to there) or restart_ (play again from the start), never
 * both. The host answers a restart with startedAgain, which turns it into a target. playWithSeeks
 * is the loop that reruns the program on each ViewerRestart.
 */
#include "hosts/viewer/viewer_controls.h"

#include <cmath>

#include "hosts/session/script.h"
#include "platform/dos.h"

namespace hosts::viewer {

void ViewerControls::begin(const hosts::session::Recording& r, const ViewerStart& start) {
    // The run's length as far as the recording tells it: its last key or
    // its cut. A session that ends by the program's own exit runs a little
    // past its last key; the length grows as it is played.
    length_ = r.until.value_or(1);
    if (!r.events.empty()) length_ = std::max(length_, platform::retraceAt(r.events.back().at));
    if (!r.script.empty()) length_ = std::max(length_, r.script.back().retrace);
    speed_ = std::clamp(start.speed, 0, kFastest);
    paused_ = start.paused;
    target_.reset();
    restart_.reset();
    step_ = false;
    current_ = 0;
    if (start.at > 1) target_ = start.at;
}

void ViewerControls::startedAgain(std::uint64_t at) {
    restart_.reset();
    target_ = at > 1 ? std::optional<std::uint64_t>(at) : std::nullopt;
    current_ = 0;
}

void ViewerControls::togglePause() {
    paused_ = !paused_;
    repace_ = true;
}

void ViewerControls::seek(std::uint64_t to, std::uint64_t shown) {
    to = std::clamp<std::uint64_t>(to, 1, hosts::session::kMaxRetrace);
    target_.reset();
    restart_.reset();
    // The program can't run backwards, so what it has already begun needs a restart. With 100
    // shown and 300 reached unshown, a seek to 200 restarts, while one to 400 only moves the
    // target.
    if (to <= std::max(shown, current_))
        restart_ = to;
    else
        target_ = to;
}

// Counts from a pending seek, so two calls of -70 at 1000 end at 860. The comparison keeps the
// unsigned subtraction from wrapping: -10 at 5 gives 1.
void ViewerControls::seekBy(std::int64_t retraces, std::uint64_t shown) {
    std::uint64_t at = from(shown);
    if (retraces >= 0)
        seek(at + static_cast<std::uint64_t>(retraces), shown);
    else
        seek(at > static_cast<std::uint64_t>(-retraces) ? at - static_cast<std::uint64_t>(-retraces) : 1, shown);
}

void ViewerControls::seekAlong(double at, std::uint64_t shown) {
    at = std::clamp(at, 0.0, 1.0);
    const auto to = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::lround(at * double(length_))));
    if (to != from(shown)) seek(to, shown);
}

void ViewerControls::stepOn(std::uint64_t shown) {
    if (!paused_) {
        paused_ = true;
        return;
    }
    // With a seek pending, its destination moves one retrace on instead.
    step_ = !target_ && !restart_;
    if (!step_) seek(from(shown) + 1, shown);
}

void ViewerControls::stepBack(std::uint64_t shown) {
    paused_ = true;
    seekBy(-1, shown);
}

void ViewerControls::setSpeed(int speed) {
    speed_ = std::clamp(speed, 0, kFastest);
    repace_ = true;
}

std::string ViewerControls::statusLine(std::uint64_t shown) const {
    std::string state = paused_ ? "Paused" : speedName(speed_);
    if (speed_ != kNormalSpeed && !paused_) state += ", silent";
    return retraceTime(shown) + " / " + retraceTime(std::max(length_, shown)) + "   retrace " + std::to_string(shown) +
           "   " + state;
}

void playWithSeeks(const std::function<void(std::uint64_t at)>& again, const std::function<void()>& program,
                   const std::function<void()>& atEnd) {
    for (;;) {
        try {
            // The inner try lets atEnd run inside the outer one, so a ViewerRestart thrown while
            // holding at the end still replays.
            try {
                program();
            } catch (const platform::dos::ProgramExit&) {
                if (atEnd) atEnd();
                throw;
            }
            return;
        } catch (const ViewerRestart& r) {
            platform::dos::closeAllFiles();
            again(r.at);
        }
    }
}

}  // namespace hosts::viewer
