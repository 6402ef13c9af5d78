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
};

inline constexpr std::size_t kMaxSettingsBytes = 65536;

// Says each bad line, or why the file is left alone.
SettingsFile readSettingsFile(const std::filesystem::path& path);
// A first run writes the whole file with its comments; otherwise only the
// changed settings' lines change, and nothing is written without a change.
void saveSettingsChanges(const SettingsFile& file, const PlayerSettings& now, const SettingsChanged& changed);

}  // namespace hosts::window
