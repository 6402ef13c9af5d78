// What a host does before its session starts, the same in every host: the
// machine a run's start asks for, and a recording made ready to be played
// again (its folder, its machine, and what refuses it). Each host then says
// what is refused with its own name and plays through runSession.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/session/recording.h"
#include "hosts/session/session_folder.h"
#include "platform/machine.h"

namespace hosts::session {

// The machine `start` was made on (its time of day, heap and card), in the
// current folder; the host names the folder it plays in.
platform::MachineConfig machineFor(const Start& start);

// Why a run cannot start: the line said after the program's name, and the
// status the program ends with (exit_status.h).
struct Refusal {
    std::string message;
    int status;
};

// Where a replay finds its data files.
struct ReplaySources {
    // The player's folder first, then the game's own copies.
    std::vector<std::filesystem::path> folders;
    // A recording without its starting table plays in the first folder, as
    // it always did, and its table is that folder's (plumpedal-headless).
    // False: every recording plays in a folder of its own (a viewer writes
    // nothing, not even a hi-score).
    bool olderInPlace = false;
};

// `folder`, then the game's own data files (shippedDataFolders).
std::vector<std::filesystem::path> dataSources(const std::filesystem::path& folder);

// A recording ready to be played: the machine it starts on, in the folder
// it plays in, or what refuses it.
class ReplayPlan {
public:
    // Its start's machine, in the folder it plays in.
    platform::MachineConfig config;
    // Empty when it can be played: otherwise one line for each data file
    // that is not as recorded (after the version that made it, when that
    // is another), or why its folder cannot be made.
    std::vector<Refusal> refusals;

    // Its own folder; none when it plays in the first of its sources.
    const SessionFolder* folder() const { return folder_.get(); }
    // Its folder filled anew for a seek back, which plays it again from its
    // start: what refuses it when the data files have changed since.
    std::vector<Refusal> again();

private:
    friend ReplayPlan prepareReplay(const Recording&, const ReplaySources&, const std::string&);
    std::unique_ptr<SessionFolder> folder_;
    Start recorded_;
    std::vector<std::filesystem::path> sources_;
    std::string refused_;
};

// Makes `recording` ready to be played from `sources`. `refused` is how the
// host words a refusal of it ("cannot replay 'x.rec'"); each line of a
// refusal follows it. Uses the emulated PC's file access: the machine is
// powered on afterwards.
ReplayPlan prepareReplay(const Recording& recording, const ReplaySources& sources, const std::string& refused);

}  // namespace hosts::session
