// The files a session writes, checked before it starts, so that no
// session is played to its end for an output it could not keep: every
// output can be made, none is named twice (a device may be) and none is
// one of the session's inputs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hosts::session {

// A bad command line: the message for the user; the program exits 64.
struct UsageError {
    std::string message;
};

// A file a run reads, which no output may replace.
struct RunInput {
    std::filesystem::path file;
    std::string what;  // "the script", for the message
    bool anyCase;  // a data file: the program finds it without regard to case
};

// A UsageError names the first output that cannot be written.
void checkFiles(const std::vector<std::filesystem::path>& outputs, const std::vector<RunInput>& inputs);

}  // namespace hosts::session
