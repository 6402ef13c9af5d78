// A folder of its own for a recording played again, removed with it: the
// data files the recording was made with and its own starting table. A
// replay then needs nothing of the player's table and writes nothing in
// the player's folder, whatever the session does to its hi-score file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/session/recording.h"

namespace hosts::session {

class SessionFolder {
public:
    // Made in the system's temporary folder ($TMPDIR or /tmp), empty but
    // for the lock its program holds while it lives; an OutputError says
    // why it cannot be.
    SessionFolder();
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Fills it with what `recorded` started from: each data file from the
    // first of `sources` that holds it as recorded (the player's folder,
    // then the game's own copies), the hi-score file from the recording's
    // own bytes (a recording without them: the first source's file). What
    // cannot be found is said one line each, as startDifferences says it;
    // empty when all is there.
    // A file that cannot be written into the folder (a full file system) is
    // an OutputError that says so. Uses the emulated PC's file access, so
    // the machine is to be powered on again afterwards.
    std::vector<std::string> fill(const Start& recorded, const std::vector<std::filesystem::path>& sources);

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

// Removes the replay folders left in the system's temporary folder by a
// program that ended without removing its own (killed, or the machine
// lost its power): only a folder of this program's naming, this user's,
// not a link, holding only files, whose lock no process holds. A folder
// without that lock (an older version's) is not provably this program's,
// and stays.
void removeAbandonedSessionFolders();

// Why a file could not be written into the folder: a full file system (or
// a spent quota) is said as such, never left to look like a missing file
// or a replay that differs.
std::string writeFailure(int error);

// Where the game's own data files are: installed beside the program
// (share/plumpedal), and the build's data folder when it is there.
std::vector<std::filesystem::path> shippedDataFolders();

}  // namespace hosts::session
