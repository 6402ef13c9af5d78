// The files a window session writes (--record, --wav), checked before the
// window opens, so that a session is never played to its end for an output
// it cannot keep: a file named twice (one would be lost under the other),
// a file that is one of the session's inputs (the recording shown, the
// settings file, a file of the game's in its data folder), and a file that
// cannot be made (a folder in its place, a folder missing or not writable).
// A device (/dev/null, a pipe) is written in place and takes any of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hosts::window {

struct SessionFiles {
    std::optional<std::filesystem::path> record, wav;  // written
    std::optional<std::filesystem::path> play;  // read
    std::filesystem::path settings, data;
};

// Empty when every output can be written; otherwise why one cannot, quoted.
std::string refusedOutput(const SessionFiles& files);

}  // namespace hosts::window
