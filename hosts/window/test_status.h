// For the window tests alone: PLUMPEDAL_TEST_STATUS=FILE makes the window
// say where it is, so that a test waits for what it needs (a retrace, a
// screen that reads the keyboard, a key taken, a pause) instead of a fixed
// time. Players never set it; unset, nothing is written.
//
// FILE is rewritten whole (new and renamed into place) as the window goes:
//   retrace N          the retrace begun last
//   mode M             the display's mode then (hex: 3 text, 13 graphics)
//   keys N             key presses the window has taken (its own keys too)
//   key-at N           the retrace in which it took the last of them
//   releases N         key releases the window has taken
//   paused 0|1         the player's pause (Pause, F1, F2)
//   looking-since N    the first retrace of the program's current run of
//                      reads of the keyboard, or "none" when it reads none
//   reading port|buffer|none  what it reads: the port (play) or the keys
//                      typed (the menus, a name, the tables)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/host.h"

namespace hosts::window {

class TestStatus {
public:
    TestStatus();  // from the environment
    void retrace(std::uint64_t n);  // as retrace n begins
    void keyTaken(bool paused);  // after the window has handled a key press
    void releaseTaken();  // after it has handled a key release
    void pauseChanged(bool paused);

private:
    void write() const;
    std::optional<std::filesystem::path> file_;
    std::uint64_t retrace_ = 0, keys_ = 0, keyAt_ = 0, releases_ = 0, reads_ = 0;
    std::optional<std::uint64_t> lastLook_, lookingSince_;
    platform::ProgramTime lastPortRead_ = platform::kNever;
    bool paused_ = false, port_ = false;
};

}  // namespace hosts::window
