// The verifier's scratch: one folder that is its own, and in it a folder
// for each replay. Given (--scratch DIR) it is used as it is and stays;
// otherwise it is made private (mode 0700, a name mkdtemp picks) in the
// temporary folder and removed when the verifier stops, so nothing of it
// is a name another program could guess or clear away. A lock on it says
// it is in use: two verifiers never share one, and what a killed verifier
// left in it is removed by the next one that takes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace server {

// The scratch folder cannot be made, is not a folder, or is in use.
struct ScratchError {
    std::string message;
};

class ScratchFolder {
public:
    // `given`: the folder to use; none: a private one made in `temporary`.
    ScratchFolder(const std::optional<std::filesystem::path>& given, const std::filesystem::path& temporary);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool made_ = false;
    int lock_ = -1;
};

// One replay's folder in the scratch, gone when the replay is done.
class RunFolder {
public:
    explicit RunFolder(const std::filesystem::path& scratch);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes a folder and all in it, links never followed; false when
// something stays.
bool removeTree(const std::filesystem::path& folder);

}  // namespace server
