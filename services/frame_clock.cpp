/*
 * Counts timer ticks for the frame loop by hooking the timer interrupt: the hook calls the tick
 * vector, then the handler it displaced. Install saves that handler and remove puts it back, so a
 * reset or a second install in between would lose it.
 */
#include "services/frame_clock.h"

namespace services {

namespace timer = platform::timer;

FrameClock frameClock;

void resetFrameClock() {
    frameClock.frameTicks = 0;
    frameClock.frameDelta = 0;
    frameClock.savedTimerVector = nullptr;
}

void installFrameClock(timer::InterruptHandler tick) {
    // Must be read before the next line replaces it, or the routine would call itself.
    frameClock.savedTimerVector = timer::getInterruptVector(timer::kTimerVector);
    timer::setInterruptVector(timer::kTimerVector, frameClockTimerRoutine);
    timer::setInterruptVector(timer::kTickVector, tick);
}

void removeFrameClock() {
    if (frameClock.savedTimerVector) timer::setInterruptVector(timer::kTimerVector, frameClock.savedTimerVector);
}

void tickRoutine() { frameClock.frameTicks.fetch_add(1, std::memory_order_relaxed); }

void frameClockTimerRoutine() {
    timer::callInterrupt(timer::kTickVector);
    // The previous owner of the timer still runs on every tick; it
    // acknowledges the interrupt itself.
    if (frameClock.savedTimerVector) frameClock.savedTimerVector();
}

// Reading and zeroing are one atomic step, so a tick arriving meanwhile isn't lost.
std::uint16_t takeFrameTicks() { return frameClock.frameTicks.exchange(0, std::memory_order_relaxed); }

void clearFrameTicks() { frameClock.frameTicks.store(0, std::memory_order_relaxed); }

}  // namespace services
