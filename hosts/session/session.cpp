/*
 * Runs one program on one host and reduces the ways it can end to an Outcome. The attachment is a
 * local object, so the host is let go even when a step throws.
 */
#include "hosts/session/session.h"

#include <cstdio>

#include "platform/dos.h"

namespace hosts::session {

namespace {

// The host is the machine's for as long as the session lasts, not a moment longer.
struct Attached {
    explicit Attached(platform::Host& host) { platform::setHost(&host); }
    ~Attached() { platform::setHost(nullptr); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
};

}  // namespace

Outcome runSession(platform::Host& host, const platform::MachineConfig& config, const std::function<void()>& program,
                   const SessionSteps& steps) {
    Attached attached(host);
    platform::powerOn(config);
    Outcome outcome;
    if (steps.started && !steps.started()) return outcome;
    outcome.ran = true;
    // A plain return and a SessionCut both leave programExit empty; only a ProgramExit fills it.
    // Other exceptions pass through to the caller.
    try {
        program();
    } catch (const platform::dos::ProgramExit& e) {
        outcome.programExit = e.code;
        if (!e.message.empty()) std::fprintf(stderr, "%s\n", e.message.c_str());
    } catch (const SessionCut&) {}
    platform::dos::closeAllFiles();
    if (steps.finished) steps.finished(outcome);
    return outcome;
}

}  // namespace hosts::session
