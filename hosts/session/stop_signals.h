// SIGHUP (the terminal closed), SIGINT and SIGTERM, heard by a host at its
// next look rather than in the middle of whatever the program was doing:
// the window ends its session as a close of the window does; the headless
// host drops what it was making and ends by the signal. A second one,
// while the first is still to be heard, ends the program at once.
#pragma once

namespace hosts::session {

// Sets the handlers. `keepIgnored`: a signal the program was started with
// ignored (a job a shell put in the background) stays ignored, as a
// program that does not catch it would leave it.
void catchStopSignals(bool keepIgnored);

// The signal heard (SIGHUP, SIGINT or SIGTERM), or 0.
int stopSignalHeard();

// Thrown by a host that heard one: past runSession, so that no step of
// the session's end runs, and what the session made goes on the way out.
struct StopSignalled {};

// Ends the program by the signal heard, with its default action put back
// first, so that whoever started it sees how it ended (a shell's 130 for
// SIGINT), as a program that never caught it would have ended.
[[noreturn]] void endByStopSignal();

}  // namespace hosts::session
