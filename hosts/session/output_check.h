// The files a session writes, checked before it starts, so that no
// session is played to its end for an output it could not keep: every
// output can be made, none is named twice (a device may be) and none is
// one of the session's inputs (a script, a recording, a data file, the
// window's settings file, anything in a data folder).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hosts::session {

// A bad command line: the message for the user; the program exits 64.
struct UsageError {
    std::string message;
};

// A file a run writes; `option` ("--wav"), when given, goes in front of
// what is said of it.
struct RunOutput {
    RunOutput(std::filesystem::path file, std::string option = {}) : file(std::move(file)), option(std::move(option)) {}
    std::filesystem::path file;
    std::string option;
};

// A file a run reads, which no output may replace.
struct RunInput {
    std::filesystem::path file;
    std::string what;  // for the message, after "it is": "the script this run reads"
    bool anyCase = false;  // a data file: the program finds it without regard to case
    bool everyFile = false;  // `file` is a folder: any file already in it may be one the run reads
};

// Makes (and removes) a new file beside `file`, as writing it will: 0, or
// why the folder takes none (an errno).
int writeProbe(const std::filesystem::path& file);

// A UsageError names the first output that cannot be written.
void checkFiles(const std::vector<RunOutput>& outputs, const std::vector<RunInput>& inputs);

}  // namespace hosts::session
