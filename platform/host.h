// The emulated PC's link to the outside world, and its one clock.
//
// Program time is one integer count in units of 1/(44,100 x 1,193,182) s, so
// an output sample (44,100 a second), a PIT input clock (1,193,182 a second)
// and a retrace (every 630 samples) are all whole numbers of it. It moves
// only when the program lets time pass: its waits, its polls and the bus
// time of its port accesses. Every host runs the same clock; the timer
// interrupts, retraces, key repeats and timed input fall due in the
// program's own flow, and the card's output is rendered in program time.
// A host only decides what program time means outside: the headless one
// jumps, a real-time one sleeps whenever program time runs ahead of the
// wall clock. So the same start and the same input at the same program
// times give the same bytes in every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using ProgramTime = std::uint64_t;

inline constexpr std::uint64_t kSampleRate = 44100;
inline constexpr std::uint64_t kPitClock = 1193182;
inline constexpr ProgramTime kTimePerSample = kPitClock;
inline constexpr ProgramTime kTimePerPitClock = kSampleRate;
inline constexpr ProgramTime kTimePerSecond = kSampleRate * kPitClock;
inline constexpr ProgramTime kSamplesPerRetrace = 630;
inline constexpr ProgramTime kRetracePeriod = kSamplesPerRetrace * kTimePerSample;
// The vertical retrace itself: two of the 449 lines of a 70 Hz frame, about 3 samples.
inline constexpr ProgramTime kRetraceLength = 3 * kTimePerSample;
inline constexpr ProgramTime kNever = ~ProgramTime{0};

constexpr ProgramTime microseconds(std::uint64_t us) { return us * kTimePerSecond / 1000000; }
constexpr ProgramTime milliseconds(std::uint64_t ms) { return ms * kTimePerSecond / 1000; }

// Retrace N (numbered from 1) begins at N x kRetracePeriod.
constexpr std::uint64_t retraceAt(ProgramTime t) { return t / kRetracePeriod; }
constexpr ProgramTime retraceStart(std::uint64_t n) { return n * kRetracePeriod; }
// Output frames with a start time before t.
constexpr std::uint64_t framesBefore(ProgramTime t) { return (t + kTimePerSample - 1) / kTimePerSample; }

class Host {
public:
    virtual ~Host() = default;

    ProgramTime now() const { return clock_.now; }
    // Lets program time run to t (nothing if it is already there). What
    // falls due on the way is handled in time order: retraces, then the
    // timer interrupt, then key repeat, then the host's timed input, each
    // at its own time.
    void advanceTo(ProgramTime t);
    // Time the CPU spends: a port access on the bus, one turn of a poll loop.
    // Before `until` nothing falls due, so a short step only moves the clock.
    void spend(ProgramTime dt) {
        if (clock_.now + dt < clock_.until) {
            clock_.now += dt;
            return;
        }
        advanceTo(clock_.now + dt);
    }
    // How long spend() can go on only moving the clock: a step shorter than
    // this reaches no event.
    ProgramTime quietTime() const { return clock_.until > clock_.now ? clock_.until - clock_.now : 0; }
    // Something the clock looks ahead to has moved (the timer's next interrupt).
    void wake() { clock_.until = 0; }
    // The card is about to change what it plays, or to say how far it got:
    // its output is first brought up to now, as a sound card's mixer fills
    // its buffer up to a register write.
    void catchUpSound() {
        if (clock_.now > clock_.soundRendered) renderSound();
    }

    // The program reads a file again that other copies of it may have
    // changed meanwhile (the hi-score file), and rewrites it; then it is
    // done. A host that keeps the folder somewhere of its own (the page's
    // storage, which another tab shares) brings the file in first and puts
    // it back after.
    virtual void sharedUpdateBegins() {}
    virtual void sharedUpdateEnds() {}
    // The program reads a line from the keyboard (the console's line input,
    // at most `maxLength` characters) until lineInputEnds(). A host with no
    // keyboard of its own (a touch screen) offers a way to type meanwhile;
    // what is typed comes as keys do, so nothing here touches program time.
    virtual void lineInputBegins(std::size_t /*maxLength*/) {}
    virtual void lineInputEnds() {}

    std::uint64_t retracesBegun() const { return retracesBegun_; }
    std::uint64_t framesRendered() const { return framesRendered_; }
    // Output frames whose time has begun (those rendered may lag behind).
    std::uint64_t framesPlayed() const { return framesBefore(clock_.now); }

protected:
    // Retrace n begins (captures, presenting, input given by retrace).
    virtual void retraceBegins(std::uint64_t /*n*/) {}
    // The host's own timed input: when the next is due, and its delivery.
    virtual ProgramTime nextInput() const { return kNever; }
    virtual void deliverInput() {}
    // Before time runs on to t: a real-time host waits here until the wall
    // clock lets it, and gathers what the player did meanwhile. It is asked
    // in steps of at most pacingStep(), so its sound device is fed evenly.
    virtual void beforeAdvance(ProgramTime /*t*/) {}
    virtual ProgramTime pacingStep() const { return kNever; }
    // Everything due by now is done: a real-time host hands over what the
    // player did at this program time.
    virtual void afterAdvance() {}
    // The card's output, in program time, a piece at a time.
    virtual void soundOut(const std::int16_t* /*frames*/, std::size_t /*count*/) {}
    // Renders the card up to now.
    void renderSound();
    // Program time back to its start, for a host that plays a session again
    // from the beginning (the machine is then powered on anew).
    void restartClock() {
        clock_ = {};
        retracesBegun_ = 0;
        framesRendered_ = 0;
    }

private:
    void runTo(ProgramTime t);
    struct Clock {
        ProgramTime now = 0, until = 0;
        ProgramTime soundRendered = 0;  // the card's output is ready up to here
    } clock_;
    std::uint64_t retracesBegun_ = 0;
    std::uint64_t framesRendered_ = 0;
};

namespace detail {
inline Host* currentHost = nullptr;
}

void setHost(Host* host);
[[noreturn]] void noHostAttached();
// Every port access asks for it: inline, with the rare failure out of line.
inline Host& host() {
    if (!detail::currentHost) noHostAttached();
    return *detail::currentHost;
}
inline Host* attachedHost() { return detail::currentHost; }  // null when none is

// One ISA bus cycle, about what a port access costs on the real machine.
inline constexpr ProgramTime kBusCycle = microseconds(1);
// One turn of a waiting loop (a key poll, an explicit idle).
inline constexpr ProgramTime kPollTime = milliseconds(1);

inline void busTime(unsigned accesses = 1) { host().spend(kBusCycle * accesses); }
inline void idle() { host().spend(kPollTime); }

}  // namespace platform
