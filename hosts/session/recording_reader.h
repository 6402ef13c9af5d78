// A recording read back from its text (recording_text.h writes it). Every
// line is checked as it comes and every count has its cap: a recording is
// any file a player was sent, and a bad one is refused with the line that
// makes it so.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include "hosts/session/recording.h"

namespace hosts::session {

// A bad recording: the message names the line.
struct RecordingError {
    std::string message;
};

// `name` is what the messages call it.
Recording parseRecording(std::istream& in, const std::string& name);
Recording loadRecording(const std::filesystem::path& file);

}  // namespace hosts::session
