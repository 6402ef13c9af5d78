// The player's settings for the window: a small commented text file in the
// player's config folder, one "name = value" a line. Read at start (a damaged or
// unknown line is named in one warning and the rest still holds), written
// whole by temporary file and rename when the player changes something.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/screen/scaling.h"

namespace hosts::window {

// The picture's place and enlargement are shared with the web host.
using namespace hosts::screen;

// The game's own keys, which the player may move to keys of their choice.
enum class GameKey { Left, Right, Up, Down, Ctrl, Enter, Esc };
inline constexpr std::array<const char*, 7> kGameKeyNames{"left", "right", "up", "down", "ctrl", "enter", "esc"};

struct PlayerSettings {
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::Sharp;
    int volume = 100;  // 0..100, of the card's full output
    bool pauseOnFocusLoss = true;
    // For each game key, the names of further keys (SDL's key names, such
    // as "W" or "Space") that play it, and the line that named them.
    std::array<std::vector<std::string>, 7> keys;
    std::array<int, 7> keyLines{};
    // The online table played for (its address, checked) and the player's
    // name there; empty: none.
    std::string table, tableName;
};

struct SettingsRead {
    PlayerSettings settings;
    std::vector<std::string> warnings;  // one a bad line, naming it
    std::vector<int> warningLines;  // the line of each, from 1
};

// The settings file's text with each warning written as a comment under
// the line it is about ("# plumpedal: ..."), where it is not already.
// `warnings` is (line from 1, what is wrong) in any order.
std::string noteWarnings(const std::string& text, const std::vector<std::pair<int, std::string>>& warnings);

// Reads settings from text; `name` names the file in warnings (quoted).
SettingsRead parseSettings(const std::string& text, const std::string& name);
// The file's text for these settings, with the comments that explain them.
std::string formatSettings(const PlayerSettings& settings);

// What the player changed in the window this run.
struct SettingsChanged {
    bool fullscreen = false, scale = false, volume = false;
};
// The file's text with the changed settings set to their values now, and
// every other byte as it was: comments, unknown lines, lines that drew a
// warning. The last good line of a setting gets the new value in place of
// the old; a setting without one gets a line of its own at the end.
std::string updateSettings(const std::string& text, const PlayerSettings& now, const SettingsChanged& changed);

// $XDG_CONFIG_HOME/plumpedal/settings.ini, or ~/.config/plumpedal/settings.ini.
std::filesystem::path settingsFile(const std::filesystem::path& home);

}  // namespace hosts::window
