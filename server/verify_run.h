// One run verified: the recording checked again, replayed in the sandbox
// against the official data files with --verify --result, and the verdict
// taken from the replay alone.
#pragma once

#include <filesystem>
#include <vector>

#include "hosts/session/recording.h"
#include "server/sandbox.h"
#include "server/store.h"

namespace server {

struct VerifierSettings {
    std::filesystem::path dataDir, headless;
    std::filesystem::path scratch;  // the verifier's own folder: each replay gets one in it
    Sandbox sandbox = Sandbox::Bubblewrap;
    Limits limits;
    std::vector<hosts::session::FileHash> official;
};

// The verdict. Anything it throws (SandboxFault, ScratchError, a file-system
// error, no memory) is a failure of the verifier's own, not the run's.
// A verified run's ghost (the face's path its replay made) goes to `ghost`.
Verdict verifyRun(const Claim& claim, const VerifierSettings& settings, std::string* ghost = nullptr);

}  // namespace server
