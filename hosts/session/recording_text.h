// A recording written as text, in the lines recording.h shows: the start,
// the input by retrace and at exact times, the results. recording_reader.h
// reads exactly this back, so that a recording written and read again is
// the same recording.
#pragma once

#include <string>

#include "hosts/session/recording.h"

namespace hosts::session {

// A program time as "N+K": K units after retrace N began.
std::string formatTime(platform::ProgramTime t);
std::string startLines(const Start& start);
std::string eventLine(const TimedEvent& e);
std::string scriptLine(const ScriptEvent& e);
std::string resultLines(const Results& results);
// The whole recording as it is written.
std::string recordingText(const Recording& recording);

}  // namespace hosts::session
