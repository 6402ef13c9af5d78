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
    std::filesystem::path dataDir, headless, scratchRoot;
    Sandbox sandbox = Sandbox::Bubblewrap;
    Limits limits;
    std::vector<hosts::session::FileHash> official;
};

// The verdict; throws SandboxFault when the verifier itself failed.
Verdict verifyRun(const Claim& claim, const VerifierSettings& settings);

}  // namespace server
