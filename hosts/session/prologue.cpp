#include "hosts/session/prologue.h"

namespace hosts::session {

platform::MachineConfig machineFor(const Start& start) {
    platform::MachineConfig config;
    config.clockSeconds = start.clockSeconds;
    config.heapBytes = start.heapBytes;
    config.soundCardBase = start.card ? platform::kSoundCardBase : 0;
    return config;
}

}  // namespace hosts::session
