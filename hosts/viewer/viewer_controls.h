// What a viewer of a recording does, whichever host shows it: pause, the
// speeds from 1/4 to 8 times (or as fast as it goes), a step of one
// retrace, and a seek to any retrace. A seek forward runs the program on
// without pacing or pictures until that retrace; a seek back plays the
// recording again from its start the same way (the program runs far faster
// than real time unpaced). Every hold falls at the start of a retrace, so
// what the host shows then is what `plumpedal-headless --snap N` writes.
// Sound plays only at 1x. The host maps its keys and buttons to these and
// draws the time and the keys its own way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hosts/session/recording.h"
#include "hosts/viewer/viewer_time.h"

namespace hosts::viewer {

// How the viewer starts (--speed, --at, --paused).
struct ViewerStart {
    int speed = kNormalSpeed;  // of kViewerSpeeds
    std::uint64_t at = 0;  // a retrace to seek to first; 0: none
    bool paused = false;
};

// Thrown to play the recording again from its start, up to `at`.
struct ViewerRestart {
    std::uint64_t at;
};

class ViewerControls {
public:
    void begin(const hosts::session::Recording& recording, const ViewerStart& start);
    // `shown`: the retrace on display. Seeks count from where a seek under
    // way is going; one to a retrace the program has already begun plays
    // the recording again from its start.
    void togglePause();
    void seek(std::uint64_t to, std::uint64_t shown);
    void seekBy(std::int64_t retraces, std::uint64_t shown);
    void seekToEnd(std::uint64_t shown) { seek(length_, shown); }
    // To `at` of the run's length (0 to 1), as a time bar is clicked or
    // dragged: a drag goes on sending where it is, and the same place is
    // not sought again.
    void seekAlong(double at, std::uint64_t shown);
    // Paused: one retrace on (or back), held there; running: held first.
    void stepOn(std::uint64_t shown);
    void stepBack(std::uint64_t shown);
    void slower() { setSpeed(speed_ - 1); }
    void faster() { setSpeed(speed_ + 1); }
    void setSpeed(int speed);
    // The retrace the program has reached (shown or run past).
    void reached(std::uint64_t retrace) {
        length_ = std::max(length_, retrace);
        current_ = retrace;
    }
    // The program starts again from power-on, to run unshown up to `at`.
    void startedAgain(std::uint64_t at);

    bool paused() const { return paused_; }
    int speedIndex() const { return speed_; }
    double speed() const { return kViewerSpeeds[speed_]; }
    bool asFastAsItGoes() const { return speed_ == kFastest; }
    // Seeking forward: run unpaced, nothing shown, up to here.
    std::optional<std::uint64_t> target() const { return target_; }
    // Seeking back: the program is to start again (then seek to this).
    std::optional<std::uint64_t> restart() const { return restart_; }
    bool stepping() const { return step_; }  // paused: one retrace on, then held again
    bool soundOn() const { return speed_ == kNormalSpeed && !paused_ && !target_ && !restart_; }
    // The speed or the pause changed: the host paces afresh.
    bool repaceWanted() const { return repace_; }
    // Held at the start of a retrace until one of these changes.
    bool holding() const { return paused_ && !step_ && !restart_ && !target_; }

    // What the host tells of its side: the seek forward has come to its
    // retrace, the step is taken, the pace is made afresh.
    void targetReached() { target_.reset(); }
    void stepTaken() { step_ = false; }
    void repaced() { repace_ = false; }
    // At the end nothing is past it: a seek or a step on goes nowhere (a
    // seek back, a start again, still plays).
    void stayAtEnd() {
        target_.reset();
        step_ = false;
    }

    std::uint64_t length() const { return length_; }
    double progress(std::uint64_t shown) const { return length_ ? std::min(1.0, double(shown) / double(length_)) : 0; }
    // "0:12.34 / 1:40.00   retrace 864   2x, silent".
    std::string statusLine(std::uint64_t shown) const;

private:
    std::uint64_t from(std::uint64_t shown) const { return restart_ ? *restart_ : target_ ? *target_ : shown; }
    int speed_ = kNormalSpeed;
    bool paused_ = false;
    std::optional<std::uint64_t> target_;
    std::optional<std::uint64_t> restart_;
    bool step_ = false;
    bool repace_ = false;
    std::uint64_t length_ = 1;
    // Where the program is: past `shown` while a seek forward runs unshown.
    std::uint64_t current_ = 0;
};

// Runs `program`, and again from the start each time the viewer seeks back:
// the program's files are closed, then `again(at)` powers the machine on
// anew and sets the host to run up to `at`. When the program ends by
// itself, `atEnd` (if any) holds the viewer on its last picture: a seek
// back from there plays the recording again as any other does, and once
// `atEnd` returns the program's exit goes on out.
void playWithSeeks(const std::function<void(std::uint64_t at)>& again, const std::function<void()>& program,
                   const std::function<void()>& atEnd = {});

}  // namespace hosts::viewer
