// PC timer channel 0 (8253/8254 PIT), the interrupt controller's IRQ 0, the
// interrupt-vector table and the BIOS system clock.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace platform::timer {

using InterruptHandler = void (*)();

inline constexpr std::uint8_t kTimerVector = 0x08;  // IRQ 0
inline constexpr std::uint8_t kTickVector = 0x99;  // the frame clock's software interrupt
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // BIOS ticks from midnight to midnight

struct TimeOfDay {
    std::uint8_t hour, minute, second, hundredths;
};

struct TimerState {
    // PIT channel 0. A divisor of 0 counts 65,536 input clocks.
    std::uint16_t divisor = 0;
    bool expectHighByte = false;
    std::uint8_t lowByte = 0;
    ProgramTime nextFire = 0;
    // 8259 IRQ 0 and the CPU's interrupt flag.
    int cliDepth = 0;
    bool pending = false;
    bool inService = false;
    std::uint64_t interruptsTaken = 0;
    // BIOS data area: tick count at 0040:006C and the midnight flag at 0040:0070.
    std::uint32_t biosTicks = 0;
    std::uint8_t midnightFlag = 0;
    InterruptHandler vectors[256] = {};
};

extern TimerState timerState;

// Power-on state: divisor 65,536, the BIOS clock handler on 08h, the tick
// count set from the time of day (seconds since midnight).
void resetTimer(ProgramTime now, std::uint32_t secondsSinceMidnight);

// Port 43h (mode/command) and port 40h (channel 0 data, low byte then high byte).
void writePitCommand(std::uint8_t value);
void writePitData(std::uint8_t value);
// Port 20h: 20h is the non-specific end of interrupt.
void writePicCommand(std::uint8_t value);

// Input clocks per interrupt at the current divisor.
std::uint32_t pitPeriod();

// DOS int 21h functions 35h/25h.
InterruptHandler getInterruptVector(std::uint8_t n);
void setInterruptVector(std::uint8_t n, InterruptHandler handler);
// "int n", or a far call with the flags pushed: runs the handler in the vector.
void callInterrupt(std::uint8_t n);

// The BIOS's own int 08h handler: counts the tick, acknowledges the interrupt.
void systemClockHandler();

// DOS int 21h function 2Ch: the time of day from the BIOS tick count.
TimeOfDay timeOfDay();

// cli ... sti: an interrupt that falls due meanwhile is taken at the sti.
class InterruptsOff {
public:
    InterruptsOff();
    ~InterruptsOff();
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// --- for hosts ---
// When channel 0's output next fires.
ProgramTime nextTimerInterrupt();
// Channel 0 fired at nextTimerInterrupt(): schedule the next one and raise
// IRQ 0 (held pending while interrupts are off or the last one is unacknowledged).
void timerFired();

}  // namespace platform::timer
