// The settings file on disk. Read once at the start: a file that is there
// but cannot be read (no permission, more than 64 KiB, not a plain file) is
// named in one warning and left alone for the run, the defaults holding.
// At the end only what the player changed in this window is written, into
// the file as it is then (another window may have saved meanwhile), every
// other byte kept; a link is saved where it leads, the file keeps its mode.
#pragma once

#include <filesystem>

#include "hosts/window/settings.h"

namespace hosts::window {

struct SettingsFile {
    enum class State { Missing, Read, LeftAlone };
    std::filesystem::path path;  // empty: no home to keep one in
    State state = State::Missing;
    PlayerSettings player;  // as the file says, or the defaults
    std::string text;  // as it was read
    // What is wrong with its lines: (line from 1, the message naming it).
    std::vector<std::pair<int, std::string>> warnings;
    // Of those, the lines that still hold in part (a key line with one
    // name unknown and another known).
    std::vector<int> partLines;
};

// The bad lines sayWarnings counts: wholly ignored, and ignored in part.
struct IgnoredLines {
    int whole = 0, inPart = 0;
    int total() const { return whole + inPart; }
};
// "settings: 4 lines ignored, 1 in part, see settings.ini".
std::string ignoredNote(const IgnoredLines& ignored);

inline constexpr std::size_t kMaxSettingsBytes = 65536;

// Reads the file; says why when it is left alone. Its bad lines are in
// `warnings`, for sayWarnings once the keys have been looked up too.
SettingsFile readSettingsFile(const std::filesystem::path& path);
// Says each bad line in line order and writes each as a comment under its
// line in the file (where it is not there yet, and `noteInFile`); returns how many lines are
// bad, for the note the window shows at its start.
IgnoredLines sayWarnings(const SettingsFile& file, bool noteInFile = true);
// A first run writes the whole file with its comments; otherwise only the
// changed settings' lines change, and nothing is written without a change.
void saveSettingsChanges(const SettingsFile& file, const PlayerSettings& now, const SettingsChanged& changed);

}  // namespace hosts::window
