// What a host does before its session starts, the same in every host: the
// machine a run's start asks for. Each host then prints what is refused
// with its own name and plays through runSession.
#pragma once

#include "hosts/session/recording.h"
#include "platform/machine.h"

namespace hosts::session {

// The machine `start` was made on (its time of day, heap and card), in the
// current folder; the host names the folder it plays in.
platform::MachineConfig machineFor(const Start& start);

}  // namespace hosts::session
