// The program's entry and the state that lives for the whole run.
#pragma once

#include <cstdint>

namespace shell {

struct ProgramState {
    bool firstMenuVisit = false;
};

extern ProgramState programState;

// Every program-wide variable of the program's side as at program start, as
// powerOn does for the emulated PC. After a powerOn: blocks the old state
// held were on the old heap and are forgotten, not given back.
void resetProgram();

// The game's main: start-up, intro, then title menu -> game -> hi-score
// screen for ever. Ends only through the platform's program exit.
[[noreturn]] void programMain();

}  // namespace shell
