#include "hosts/speakers/pacing.h"

namespace hosts::speakers {

using platform::kTimePerSecond;
using platform::ProgramTime;
using Clock = std::chrono::steady_clock;

ProgramTime toProgramTime(Clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns <= 0) return 0;
    return static_cast<ProgramTime>(static_cast<unsigned __int128>(ns) * kTimePerSecond / 1000000000u);
}

Clock::duration fromProgramTime(ProgramTime t) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<long long>(static_cast<unsigned __int128>(t) * 1000000000u / kTimePerSecond)));
}

bool Pacing::deviceAsking(Clock::time_point now) const {
    if (!ring_) return false;
    Clock::time_point last = ring_->lastDrain();
    // A device takes its first frames within moments of being started; one
    // that has not asked for a fifth of a second is not playing.
    if (last.time_since_epoch().count() == 0) return now - created_ < std::chrono::milliseconds(500);
    return now - last < std::chrono::milliseconds(200);
}

Clock::duration Pacing::waitBefore(ProgramTime t) {
    Clock::time_point now = Clock::now();
    if (deviceAsking(now)) {
        pacedBySound_ = true;
        std::uint64_t drained = startFrames_ + (ring_->drained() - startDrained_), frames = platform::framesBefore(t);
        // The wall clock takes over from here should the device stop.
        wall_ = now;
        time_ = drained * platform::kTimePerSample;
        if (frames <= drained + kBufferedFrames) return Clock::duration::zero();
        return fromProgramTime((frames - drained - kBufferedFrames) * platform::kTimePerSample);
    }
    pacedBySound_ = false;
    ProgramTime reached = time_ + toProgramTime(now - wall_);
    if (t <= reached) return Clock::duration::zero();
    return fromProgramTime(t - reached);
}

}  // namespace hosts::speakers
