// The program's entry and the state that lives for the whole run.
#pragma once

#include <cstdint>

namespace shell {

struct ProgramState {
    bool firstMenuVisit = false;
};

extern ProgramState programState;

// The game's main: start-up, intro, then title menu -> game -> hi-score
// screen for ever. Ends only through the platform's program exit.
[[noreturn]] void programMain();

}  // namespace shell
