// The player's own data folder, where the window plays when no --data
// names a folder: $XDG_DATA_HOME/plumpedal, or ~/.local/share/plumpedal.
// It keeps the hi-score file from one run to the next, so it is made when
// missing and tried with a file of its own before a game is played in it,
// and it is given the data files the build or the installation made where
// they are missing there or older.
#pragma once

#include <filesystem>
#include <string>

namespace hosts::window {

// The player's home; empty when there is none.
std::filesystem::path homeDirectory();
// The player's own folder for the hi-score file and the game's data; empty
// when there is no home to put it in.
std::filesystem::path userDataDirectory();
// The player's own folder made ready to play in; false when it cannot be,
// with why (naming the folder when there is one) for the message.
bool prepareUserDataFolder(std::filesystem::path& folder, std::string& why);

}  // namespace hosts::window
