#include "platform/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace platform {

void setHost(Host* h) { detail::currentHost = h; }

void noHostAttached() {
    std::fputs("plumpedal: no host attached to the emulated PC\n", stderr);
    std::abort();
}

void Host::advanceTo(ProgramTime t) {
    clock_.until = 0;  // while events are handled, every step comes this way
    // In the host's steps: each ends with the card rendered up to it. The
    // events are the same, in the same order, however the way is cut.
    for (ProgramTime step = pacingStep(); clock_.now < t;) {
        ProgramTime to = t - clock_.now > step ? clock_.now + step : t;
        beforeAdvance(to);
        runTo(to);
    }
    runTo(t);  // what is due at t itself, also when time stands
    afterAdvance();
    // Until the next event, time may pass without coming here; the card's
    // output follows when it is next changed (catchUpSound) or time is next
    // let run here.
    clock_.until =
        std::min({retraceStart(retracesBegun_ + 1), timer::nextTimerInterrupt(), keyboard::nextRepeat(), nextInput()});
}

void Host::runTo(ProgramTime t) {
    // One event at a time, the earliest first; an interrupt handler may let
    // time pass itself, so everything is looked at afresh each turn. At one
    // time the retrace goes first, then the interrupt, the key repeat and
    // the host's input.
    for (;;) {
        ProgramTime retrace = retraceStart(retracesBegun_ + 1);
        ProgramTime irq = timer::nextTimerInterrupt();
        ProgramTime repeat = keyboard::nextRepeat();
        ProgramTime input = nextInput();
        ProgramTime next = std::min({retrace, irq, repeat, input});
        if (next > t) break;
        if (next > clock_.now) clock_.now = next;
        if (next == retrace) {
            retraceBegins(++retracesBegun_);
        } else if (next == irq) {
            timer::timerFired();
        } else if (next == repeat) {
            keyboard::repeatFired();
        } else {
            deliverInput();
        }
    }
    if (t > clock_.now) clock_.now = t;
    renderSound();
}

void Host::renderSound() {
    std::uint64_t target = framesBefore(clock_.now);
    // The card plays on whether or not anyone listens.
    std::int16_t buffer[2 * 1024];
    while (framesRendered_ < target) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - framesRendered_, 1024));
        gus::render(buffer, n);
        framesRendered_ += n;
        soundOut(buffer, n);
    }
    clock_.soundRendered = framesRendered_ * kTimePerSample;
}

}  // namespace platform
