// Program time paced to the outside world. With a sound device the card's
// output is the clock: program time may run ahead of what the device has
// taken by a few device buffers (26 ms), so the device always finds
// frames and the sound stays close behind the picture. Without one (or when
// the device stops asking), the wall clock paces it alone.
#pragma once

#include <chrono>
#include <cstdint>

#include "hosts/speakers/sound_ring.h"
#include "platform/host.h"

namespace hosts::speakers {

class Pacing {
public:
    // How far program time may be rendered ahead of the device's frames: devices
    // take their buffers in bursts, so less than this let the ring run dry now and then.
    static constexpr std::uint64_t kBufferedFrames = 1152;  // 26 ms
    // Program time runs on in steps of this, so the ring fills evenly.
    static constexpr platform::ProgramTime kStep = 128 * platform::kTimePerSample;

    // From program time `start` on; `ring` (null: none) holds the output
    // rendered from then. What the device took from it before (a pace begun
    // afresh after a pause) is of the time before `start`.
    Pacing(const SoundRing* ring, platform::ProgramTime start)
        : ring_(ring),
          time_(start),
          startFrames_(platform::framesBefore(start)),
          startDrained_(ring ? ring->drained() : 0) {}
    // How long to wait before program time may run on to t; zero: go on.
    std::chrono::steady_clock::duration waitBefore(platform::ProgramTime t);
    // Whether the sound device is what paces the program now.
    bool soundPaces() const { return pacedBySound_; }

private:
    bool deviceAsking(std::chrono::steady_clock::time_point now) const;

    const SoundRing* ring_;
    std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
    // The wall clock's hold on program time: at `wall` it was `time`.
    std::chrono::steady_clock::time_point wall_ = created_;
    platform::ProgramTime time_ = 0;
    std::uint64_t startFrames_ = 0, startDrained_ = 0;
    bool pacedBySound_ = false;
};

std::chrono::steady_clock::duration fromProgramTime(platform::ProgramTime t);
platform::ProgramTime toProgramTime(std::chrono::steady_clock::duration d);

}  // namespace hosts::speakers
