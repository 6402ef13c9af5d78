/*
 * Runs the machine's timer in simulated time and counts how often the installed handlers are
 * called. A test puts a handler in the timer vector, may write a new divisor to the timer's ports,
 * then moves the host's clock on, which delivers the interrupts due by then. Handlers and tests
 * meet only in the global counters, which are zeroed before each test. The later tests put the
 * frame clock in front of another handler and check that both see the ticks and that removal
 * restores the old vector.
 */
#include "platform/timer.h"

#include "platform/ports.h"
#include "services/frame_clock.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace timer = platform::timer;
using platform::kTimePerSecond;

int handlerCalls = 0;
// 0x20 is the interrupt controller's end-of-interrupt command. A handler that leaves it out blocks
// the next timer interrupt.
void countingHandlerWithEoi() {
    ++handlerCalls;
    platform::outPort(platform::port::PicCommand, 0x20);
}
void countingHandlerWithoutEoi() { ++handlerCalls; }

// Stands in for the music player's tick: the timer at 50 Hz, and the system
// clock reached whenever the divisors summed so far pass 65,536.
constexpr std::uint16_t kPlayerDivisor = 23863;
// Must be set before playerTick is installed: from a zero accumulator the third tick already calls
// it.
timer::InterruptHandler systemClock = nullptr;
std::uint16_t chainAccumulator = 0;
int playerTicks = 0;
// A 16-bit sum smaller than the one before has wrapped. From 0 the sums are 23,863, 47,726, then
// 71,589 - 65,536 = 6,053, so the third tick chains. The chaining branch sends no end of interrupt
// itself and leaves that to the handler it calls.
void playerTick() {
    ++playerTicks;
    std::uint16_t before = chainAccumulator;
    chainAccumulator = static_cast<std::uint16_t>(chainAccumulator + kPlayerDivisor);
    if (chainAccumulator < before) {
        systemClock();
    } else {
        platform::outPort(platform::port::PicCommand, 0x20);
    }
}

// 0x36 selects channel 0, low byte first and then high byte, so the order of the two writes
// matters. 23,863 is 0x5D37: 0x37 goes out first, then 0x5D.
void programDivisor(std::uint16_t divisor) {
    platform::outPort(platform::port::PitCommand, 0x36);
    platform::outPort(platform::port::PitChannel0, divisor & 0xFF);
    platform::outPort(platform::port::PitChannel0, divisor >> 8);
}

class TimerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        handlerCalls = playerTicks = 0;
        chainAccumulator = 0;
        services::frameClock.frameTicks = 0;
        services::frameClock.savedTimerVector = nullptr;
    }
};

TEST_F(TimerTest, SystemClockCountsAtPowerOnRateAndGivesTimeOfDay) {
    std::uint32_t start = timer::timerState.biosTicks;
    host().advanceTo(10 * kTimePerSecond);
    // 1,193,182 / 65,536 is 18.2065 a second, so ten seconds hold 182 whole ticks.
    EXPECT_EQ(timer::timerState.biosTicks - start, 182u);  // 18.2 Hz
    timer::TimeOfDay t = timer::timeOfDay();
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 10);
}

TEST_F(TimerTest, DivisorReprogramsTheRateFromTheMomentItIsWritten) {
    timer::setInterruptVector(timer::kTimerVector, countingHandlerWithEoi);
    programDivisor(kPlayerDivisor);
    platform::ProgramTime written = now();
    // One unit of program time before the first period is up.
    host().advanceTo(written + kPlayerDivisor * platform::kTimePerPitClock - 1);
    EXPECT_EQ(handlerCalls, 0);
    host().advanceTo(written + kPlayerDivisor * platform::kTimePerPitClock);
    EXPECT_EQ(handlerCalls, 1);
    host().advanceTo(written + 10 * kTimePerSecond);
    EXPECT_EQ(handlerCalls, 500);  // 1,193,182 / 23,863 = 50.0 a second
}

TEST_F(TimerTest, InterruptWaitsWhileInterruptsAreOffAndComesOnceAtSti) {
    timer::setInterruptVector(timer::kTimerVector, countingHandlerWithEoi);
    {
        timer::InterruptsOff cli;
        host().advanceTo(kTimePerSecond);  // about 18 periods pass
        EXPECT_EQ(handlerCalls, 0);
    }
    // The held request is delivered as the guard goes out of scope, with no further advance of the
    // clock.
    EXPECT_EQ(handlerCalls, 1);  // one request held; the rest were lost
}

TEST_F(TimerTest, NoFurtherInterruptUntilTheLastIsAcknowledged) {
    timer::setInterruptVector(timer::kTimerVector, countingHandlerWithoutEoi);
    host().advanceTo(kTimePerSecond);
    EXPECT_EQ(handlerCalls, 1);
    platform::outPort(platform::port::PicCommand, 0x20);
    EXPECT_EQ(handlerCalls, 2);  // the request held meanwhile comes at once
    host().advanceTo(2 * kTimePerSecond);
    EXPECT_EQ(handlerCalls, 2);
}

TEST_F(TimerTest, FrameClockHooksInFrontOfThePlayerAndChainsToIt) {
    // Read before playerTick replaces it, or the player would chain to itself.
    systemClock = timer::getInterruptVector(timer::kTimerVector);
    timer::setInterruptVector(timer::kTimerVector, playerTick);
    programDivisor(kPlayerDivisor);
    std::uint32_t biosStart = timer::timerState.biosTicks;

    services::installFrameClock(services::tickRoutine);
    EXPECT_EQ(services::frameClock.savedTimerVector, playerTick);
    EXPECT_EQ(timer::getInterruptVector(timer::kTimerVector), services::frameClockTimerRoutine);
    EXPECT_EQ(timer::getInterruptVector(timer::kTickVector), services::tickRoutine);

    host().advanceTo(now() + 10 * kTimePerSecond);
    EXPECT_EQ(playerTicks, 500);
    // 500 x 23,863 / 65,536 is 182.06, hence 182 wraps and as many calls of the system clock.
    EXPECT_EQ(services::frameClock.frameTicks, 500);
    // The player passes 18.2 ticks a second on to the system clock.
    EXPECT_EQ(timer::timerState.biosTicks - biosStart, 182u);

    services::removeFrameClock();
    EXPECT_EQ(timer::getInterruptVector(timer::kTimerVector), playerTick);
    host().advanceTo(now() + kTimePerSecond);
    EXPECT_EQ(services::frameClock.frameTicks, 500);  // no longer counting
    EXPECT_EQ(playerTicks, 550);
}

TEST_F(TimerTest, TakingTheFrameDeltaClearsTheCounterWithoutLosingTicks) {
    services::installFrameClock(services::tickRoutine);
    host().advanceTo(kTimePerSecond);
    std::uint16_t first = services::takeFrameTicks();
    EXPECT_EQ(first, 18);
    EXPECT_EQ(services::takeFrameTicks(), 0);  // a frame shorter than a tick
    host().advanceTo(2 * kTimePerSecond);
    // Two seconds hold 36.4 ticks. The first take got 18, so the second must get the other 18.
    EXPECT_EQ(first + services::takeFrameTicks(), 36);
    services::removeFrameClock();
    EXPECT_EQ(timer::getInterruptVector(timer::kTimerVector), timer::systemClockHandler);
}

TEST_F(TimerTest, ClockSetFromTheCommandLineAndWrappingAtMidnight) {
    // This is 86,399 seconds, one short of midnight, so two seconds of running cross it.
    powerOn({.clockSeconds = 23 * 3600 + 59 * 60 + 59});
    EXPECT_EQ(timer::timeOfDay().hour, 23);
    host().advanceTo(2 * kTimePerSecond);
    EXPECT_EQ(timer::timeOfDay().hour, 0);
    EXPECT_EQ(timer::timerState.midnightFlag, 1);
}

}  // namespace
