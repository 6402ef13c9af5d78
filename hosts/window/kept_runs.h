// Every session played in the window is kept as a recording in the
// player's folder, recordings/, so that a run can be shared though it was
// not planned: the newest 50, and every session that entered the hi-score
// table. A name says the date and the best result (score x difficulty, as
// the table holds it), and "table" for one that entered it:
//   2025-06-01_14.30.12_1250_table.rec    2025-06-01_14.31.40.rec (no game)
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/session/run_result.h"

namespace hosts::window {

inline constexpr std::size_t kKeptRuns = 50;

class KeptRuns {
public:
    // Once the machine is powered on, in the session's folder.
    explicit KeptRuns(std::filesystem::path dataFolder);
    // At every retrace: the games whose hi-score file has been written.
    void look(std::uint64_t retrace) { watch_.look(retrace); }
    // The session's recording into recordings/, made new and renamed into
    // place; then the oldest beyond the newest 50 go, save those in the
    // table. What fails is said on stderr; the session is over regardless.
    void keep(const std::string& recording, std::time_t when);

private:
    std::filesystem::path folder_;
    hosts::session::RunWatch watch_;
};

// The name a session gets (without a number for a second in one second).
std::string keptName(std::time_t when, const std::vector<hosts::session::GameResult>& games);
// Of the names in recordings/, those to remove: the kept recordings not in
// the table beyond the newest `keep` (names sort by date). Any other file
// there is the player's own and stays.
std::vector<std::string> runsToRemove(std::vector<std::string> names, std::size_t keep);

}  // namespace hosts::window
