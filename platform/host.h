// The emulated PC's link to the outside world.
//
// Program time is one integer count in units of 1/(44,100 x 1,193,182) s, so
// an output sample (44,100 a second), a PIT input clock (1,193,182 a second)
// and a retrace (every 630 samples) are all whole numbers of it.  A host
// decides how program time relates to wall time: the headless host jumps,
// the SDL host waits.
#pragma once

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

constexpr ProgramTime microseconds(std::uint64_t us) { return us * kTimePerSecond / 1000000; }
constexpr ProgramTime milliseconds(std::uint64_t ms) { return ms * kTimePerSecond / 1000; }

// Retrace N (numbered from 1) begins at N x kRetracePeriod.
constexpr std::uint64_t retraceAt(ProgramTime t) { return t / kRetracePeriod; }
constexpr ProgramTime retraceStart(std::uint64_t n) { return n * kRetracePeriod; }

class Host {
public:
    virtual ~Host() = default;
    virtual ProgramTime now() const = 0;
    // Lets program time run to t (no-op if it is already there). Timer
    // interrupts, retraces and input fall due on the way.
    virtual void advanceTo(ProgramTime t) = 0;
    // Time the CPU spends: a port access on the bus, one turn of a poll loop.
    // Before `quiet.until` nothing falls due and no sound frame ends, so a
    // short step only moves `quiet.now` (hosts that keep time elsewhere
    // leave `until` at 0).
    void spend(ProgramTime dt) {
        if (quiet.now + dt < quiet.until) {
            quiet.now += dt;
            return;
        }
        advanceTo(now() + dt);
    }
    // Something the host looks ahead to has moved (the timer's next interrupt).
    // Written only where it was set, so a host that never sets it (and raises
    // interrupts from another thread) only ever reads it.
    void wake() {
        if (quiet.until != 0) quiet.until = 0;
    }
    // The card is about to change what it plays, or to say how far it got: a
    // host that renders the card in program time (the headless one) first
    // brings its output up to now, as a sound card's mixer fills its buffer
    // up to a register write.
    void catchUpSound() {
        if (quiet.now > quiet.soundRendered) renderSound();
    }
    // The clock the timer interrupts run on (a host whose sound device
    // raises them counts its own output frames).
    virtual ProgramTime interruptClock() const { return now(); }
    // Whether timer interrupts come from a thread of the host's own, so the
    // machine's state needs a lock; a host that raises them in the program's
    // own flow (the headless one) saves the locking.
    bool interruptsFromAnotherThread = true;

protected:
    virtual void renderSound() {}
    struct Quiet {
        ProgramTime now = 0, until = 0;
        ProgramTime soundRendered = ~ProgramTime{0};  // the card's output is ready up to here
    } quiet;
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
