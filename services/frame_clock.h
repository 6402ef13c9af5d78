// The frame clock: a 16-bit tick counter that the timer interrupt raises,
// hooked in front of whatever owns interrupt 08h (the music player).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/timer.h"

namespace services {

struct FrameClock {
    std::atomic<std::uint16_t> frameTicks{0};
    std::uint16_t frameDelta = 0;
    platform::timer::InterruptHandler savedTimerVector = nullptr;
};

extern FrameClock frameClock;
void resetFrameClock();

// Saves the 08h vector, puts the clock's timer routine there and the tick
// routine on interrupt 99h.
void installFrameClock(platform::timer::InterruptHandler tickRoutine);
// Puts the saved 08h vector back.
void removeFrameClock();
// The program's tick routine: frameTicks + 1.
void tickRoutine();
// Runs on every timer interrupt while installed.
void frameClockTimerRoutine();

// Takes the ticks counted since the last call and clears the counter, as one
// step the interrupt cannot split.
std::uint16_t takeFrameTicks();
void clearFrameTicks();

}  // namespace services
