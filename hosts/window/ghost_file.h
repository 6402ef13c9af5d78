// The ghost named on the command line (plumpedal --ghost FILE): a ghost
// file (plumpedal-headless --ghost) as it is, or a recording, played by
// the headless host beside this program for its ghost, as the online
// table's verifier plays every run. Nothing of it is written but in a
// folder of its own, gone when it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hosts::window {

struct GhostFile {
    std::vector<std::uint8_t> bytes;
    std::string whose;  // the file's name without its folder and ending, for the note
};

// `dataDir`: where the recording's data files are found. None, with the
// reason in `why`, when there is no ghost to be had from it.
std::optional<GhostFile> loadGhostFile(const std::filesystem::path& file, const std::filesystem::path& dataDir,
                                       std::string& why);

}  // namespace hosts::window
