// Every session played in the window is kept as a recording in the
// player's folder, recordings/, so that a run can be shared though it was
// not planned: named and kept as hosts/session/kept_name.h says.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/session/kept_name.h"
#include "hosts/session/run_watch.h"

namespace hosts::window {

using hosts::session::keptName;
using hosts::session::kKeptRuns;

class KeptRuns {
public:
    // Once the machine is powered on: the player's folder, where
    // recordings/ is, and the folder the session plays in (the same, but
    // for a session played for the online table), and whether it is one.
    KeptRuns(const std::filesystem::path& dataFolder, std::filesystem::path sessionFolder, bool online = false);
    // At every retrace: the games whose hi-score file has been written.
    void look(std::uint64_t retrace) { watch_.look(retrace); }
    // The session's recording into recordings/, made new and renamed into
    // place; then the oldest beyond the newest 50 go, save those in the
    // table. What fails is said on stderr; the session is over regardless.
    void keep(const std::string& recording, std::time_t when);

private:
    std::filesystem::path folder_;
    hosts::session::RunWatch watch_;
    bool online_;
};

// Of the names in recordings/, those to remove: the kept recordings not in
// the table beyond the newest `keep` (names sort by date), those played for
// the online table among them. Any other file there is the player's own and stays.
std::vector<std::string> runsToRemove(std::vector<std::string> names, std::size_t keep);

}  // namespace hosts::window
