#include "platform/timer.h"

namespace platform::timer {

TimerState timerState;

namespace {

bool canDeliver() { return timerState.cliDepth == 0 && !timerState.inService; }

// The CPU takes IRQ 0: flags pushed, IF cleared, the vector called.
void takeTimerInterrupt() {
    while (timerState.pending && canDeliver()) {
        timerState.pending = false;
        timerState.inService = true;
        ++timerState.interruptsTaken;
        ++timerState.cliDepth;
        struct Iret {
            ~Iret() { --timerState.cliDepth; }
        } iret;
        callInterrupt(kTimerVector);
    }
}

}  // namespace

void resetTimer(ProgramTime now, std::uint32_t secondsSinceMidnight) {
    timerState = TimerState{};
    timerState.nextFire = now + ProgramTime{pitPeriod()} * kTimePerPitClock;
    if (Host* h = attachedHost()) h->wake();
    timerState.vectors[kTimerVector] = systemClockHandler;
    // Rounded up, so that the clock reads at least the time it was set to.
    std::uint64_t ticks = (std::uint64_t{secondsSinceMidnight} * 1193182 * 100 + 6553599) / 6553600;
    timerState.biosTicks = static_cast<std::uint32_t>(ticks % kTicksPerDay);
}

void writePitCommand(std::uint8_t value) {
    // Only channel 0 in lobyte/hibyte access is used (36h: mode 3, binary).
    if ((value >> 6) == 0 && ((value >> 4) & 3) == 3) timerState.expectHighByte = false;
}

void writePitData(std::uint8_t value) {
    if (!timerState.expectHighByte) {
        timerState.lowByte = value;
        timerState.expectHighByte = true;
        return;
    }
    timerState.expectHighByte = false;
    timerState.divisor = static_cast<std::uint16_t>(timerState.lowByte | (value << 8));
    // The counter reloads with the new count and starts over from here.
    timerState.nextFire = host().now() + ProgramTime{pitPeriod()} * kTimePerPitClock;
    if (Host* h = attachedHost()) h->wake();
}

void writePicCommand(std::uint8_t value) {
    if (value != 0x20) return;
    timerState.inService = false;
    // A request that came in meanwhile is taken at once with interrupts on,
    // otherwise at the return from the handler.
    takeTimerInterrupt();
}

std::uint32_t pitPeriod() { return timerState.divisor == 0 ? 65536u : timerState.divisor; }

InterruptHandler getInterruptVector(std::uint8_t n) { return timerState.vectors[n]; }

void setInterruptVector(std::uint8_t n, InterruptHandler handler) { timerState.vectors[n] = handler; }

void callInterrupt(std::uint8_t n) {
    if (InterruptHandler h = timerState.vectors[n]) h();
}

void systemClockHandler() {
    if (++timerState.biosTicks >= kTicksPerDay) {
        timerState.biosTicks = 0;
        timerState.midnightFlag = 1;
    }
    writePicCommand(0x20);
}

TimeOfDay timeOfDay() {
    std::uint64_t hundredths = std::uint64_t{timerState.biosTicks} * 6553600 / 1193182;
    TimeOfDay t;
    t.hour = static_cast<std::uint8_t>(hundredths / 360000 % 24);
    t.minute = static_cast<std::uint8_t>(hundredths / 6000 % 60);
    t.second = static_cast<std::uint8_t>(hundredths / 100 % 60);
    t.hundredths = static_cast<std::uint8_t>(hundredths % 100);
    return t;
}

InterruptsOff::InterruptsOff() { ++timerState.cliDepth; }

InterruptsOff::~InterruptsOff() {
    --timerState.cliDepth;
    takeTimerInterrupt();
}

ProgramTime nextTimerInterrupt() { return timerState.nextFire; }

void timerFired() {
    timerState.nextFire += ProgramTime{pitPeriod()} * kTimePerPitClock;
    if (Host* h = attachedHost()) h->wake();
    timerState.pending = true;
    takeTimerInterrupt();
}

}  // namespace platform::timer
