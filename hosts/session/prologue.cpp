/*
 * Turns a start into a machine configuration and readies a recording for replay. prepareReplay
 * picks the folder to play in, gathers how its data files differ from the recorded ones and turns
 * each difference into a refusal. The plan keeps the start, sources and wording, so that again can
 * refill the same folder later.
 */
#include "hosts/session/prologue.h"

#include "hosts/session/exit_status.h"
#include "hosts/session/output_file.h"
#include "hosts/session/replay_differences.h"
#include "hosts/session/session_files.h"
#include "platform/dos.h"

namespace hosts::session {

namespace {

// The data files as the emulated PC finds them in `folder`.
Start startIn(const std::filesystem::path& folder) {
    // The emulated PC's open files and working directory are shared state: files are closed before
    // the folder changes and again after the hashing.
    platform::dos::closeAllFiles();
    platform::dos::setWorkingDirectory(folder);
    Start found;
    for (std::size_t i = 0; i < std::size(kSessionFiles); ++i)
        found.files.push_back({kSessionFiles[i], hashOfSessionFile(i)});
    platform::dos::closeAllFiles();
    return found;
}

// No differences give no refusals, which is how a plan says it can be played.
std::vector<Refusal> differing(const std::string& refused, const std::vector<std::string>& differences) {
    std::vector<Refusal> out;
    for (const std::string& d : differences) out.push_back({refused + ": " + d, exit_status::DataError});
    return out;
}

}  // namespace

platform::MachineConfig machineFor(const Start& start) {
    platform::MachineConfig config;
    config.clockSeconds = start.clockSeconds;
    config.heapBytes = start.heapBytes;
    // A base of 0 stands for a machine without the card.
    config.soundCardBase = start.card ? platform::kSoundCardBase : 0;
    return config;
}

std::vector<std::filesystem::path> dataSources(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out{folder};
    for (auto& shipped : shippedDataFolders()) out.push_back(std::move(shipped));
    return out;
}

ReplayPlan prepareReplay(const Recording& recording, const ReplaySources& sources, const std::string& refused) {
    ReplayPlan plan;
    plan.config = machineFor(recording.start);
    plan.recorded_ = recording.start;
    plan.sources_ = sources.folders;
    plan.refused_ = refused;
    std::vector<std::string> differences;
    try {
        // Only a recording without its table may play in place, since filling in a recorded table
        // needs a folder of its own.
        if (sources.olderInPlace && !recording.start.tableGiven && !sources.folders.empty()) {
            plan.config.workingDirectory = sources.folders.front();
            differences = startDifferences(recording.start, startIn(sources.folders.front()));
        } else {
            plan.folder_ = std::make_unique<SessionFolder>();
            plan.config.workingDirectory = plan.folder_->path();
            differences = plan.folder_->fill(recording.start, sources.folders);
        }
    } catch (const OutputError& e) {
        // A folder that cannot be made or filled ends with the Usage status, unlike differing
        // data, which ends with DataError.
        plan.refusals.push_back({e.message, exit_status::Usage});
        return plan;
    }
    // Another version may replay it otherwise; said first, as the likely cause.
    if (std::string other = otherVersion(recording.start); !other.empty() && !differences.empty())
        differences.insert(differences.begin(), "it was " + other);
    plan.refusals = differing(refused, differences);
    return plan;
}

std::vector<Refusal> ReplayPlan::again() {
    // A replay in place has no folder of its own to refill, so nothing is refused.
    if (!folder_) return {};
    try {
        return differing(refused_ + " again from its start", folder_->fill(recorded_, sources_));
    } catch (const OutputError& e) {
        return {{e.message, exit_status::Usage}};
    }
}

}  // namespace hosts::session
