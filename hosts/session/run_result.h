// What a session achieved, for --result: every game it played through to
// the hi-score screen (difficulty, score, result, levels, the rank earned
// and the name typed), with the session's start and its program time. An
// online table reads this from its own replay and never from a recording's
// own result lines.
// The games come from RunWatch (run_watch.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/recording.h"
#include "hosts/session/run_watch.h"

namespace hosts::session {

struct SessionReport {
    session::Start start;
    std::optional<int> exitCode;
    std::uint64_t retraces = 0;
    std::vector<GameResult> games;
    bool verifying = false;
    std::vector<std::string> differences;  // of the replay against its recording
};

std::string difficultyName(int difficulty);
std::string reportJson(const SessionReport& report);
// Written new beside its place and renamed over it, as every output is.
void writeReport(const std::filesystem::path& file, const SessionReport& report);

}  // namespace hosts::session
