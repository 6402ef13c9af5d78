// The pictures the program has made and the browser has not yet painted.
// The program runs in turns (web_host.h): each turn makes the retraces of
// about 23 ms at once, one or two pictures, while the browser paints about
// 60 times a second. So each picture is due at its own time, and a paint
// takes the latest picture due by then.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/display.h"
#include "platform/host.h"

namespace hosts::web {

struct WaitingPicture {
    platform::DisplayCapture capture;
    std::uint64_t retrace = 0;
    double dueMs = 0;  // on the page's clock
};

class WaitingPictures {
public:
    // Past this many the oldest goes unpainted (the tab does not paint).
    static constexpr std::size_t kMostWaiting = 4;

    // The program has the browser's thread again: a new turn.
    void turnBegins() { turnFirstMs_ = -1; }
    // The picture of `retrace`, made at page time `nowMs` and program time
    // `t`. The first of a turn is due at once (a key the player pressed
    // reaches the program as its turn begins); each after it as far after
    // that as its retrace is in program time, at `speed` times real time.
    // `speed` 0: at once (a viewer running as fast as it goes).
    void add(platform::DisplayCapture capture, std::uint64_t retrace, platform::ProgramTime t, double nowMs,
             double speed);
    // For a paint starting at page time `nowMs`: the latest picture due by
    // `aheadMs` after it, and those before it dropped; none when none is
    // due yet. What a paint shows reaches the screen a little later: the
    // page gives half the time between its paints, so that each picture
    // goes to the paint nearest its time.
    std::optional<WaitingPicture> take(double nowMs, double aheadMs);
    // The latest picture, whenever it is due; the others dropped.
    std::optional<WaitingPicture> takeLatest();
    // When the soonest picture is due; negative when none waits.
    double nextDueMs() const;
    // The latest picture made, or none.
    const platform::DisplayCapture* latest() const { return pictures_.empty() ? nullptr : &pictures_.back().capture; }

private:
    std::deque<WaitingPicture> pictures_;
    // The turn's first picture: when it was due, at what program time.
    double turnFirstMs_ = -1;
    platform::ProgramTime turnFirstTime_ = 0;
};

}  // namespace hosts::web
