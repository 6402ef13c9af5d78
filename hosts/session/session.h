// One session, the same steps in every host: attach the host, power the
// machine on, let the host write its start, run the program, take its exit,
// close the program's files, let the host write its end, and let go of the
// host on every way out (an error writing an output included).
#pragma once

#include <functional>
#include <optional>

#include "platform/host.h"
#include "platform/machine.h"

namespace hosts::session {

// Thrown by a host to end a session before the program does: the window
// closed, the run's last retrace, the page stopped it. What a host says of
// why, it says before throwing.
struct SessionCut {};

struct Outcome {
    bool ran = false;  // false: the host refused the session at its start
    std::optional<int> programExit;  // the program's exit status when it ended by itself
};

struct SessionSteps {
    // After the power-on, before the program: the host's start (its start
    // lines, a recording's check). False ends the session there.
    std::function<bool()> started;
    // After the program, its files closed, the host still attached.
    std::function<void(const Outcome&)> finished;
};

// Runs `program` (the game: shell::programMain) on `host`.
Outcome runSession(platform::Host& host, const platform::MachineConfig& config, const std::function<void()>& program,
                   const SessionSteps& steps = {});

}  // namespace hosts::session
