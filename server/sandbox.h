// The verifier's sandbox: the replay runs under bubblewrap with no network
// (every namespace its own), the whole system read-only but its one scratch
// folder, no capabilities, and limits on CPU time, memory, file size and
// wall time. `None` runs it bare with the same limits, for machines where
// user namespaces are shut off; say so when you choose it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace server {

enum class Sandbox { Bubblewrap, None };

struct Limits {
    int cpuSeconds = 20;
    std::uint64_t memoryBytes = 1024ull << 20;  // 0: none (sanitizer builds reserve far more)
    std::uint64_t fileBytes = 16ull << 20;
    int wallSeconds = 30;
};

struct Outcome {
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;
    bool timedOut = false;
    std::string errors;  // its standard error, the first 4 KB
};

// A replay that came to no verdict: the run goes back to the queue. `own`:
// the verifier's own failure (no fork, no bubblewrap), which never counts
// against the run; otherwise the replay ran and left nothing a verdict can
// be made of, which may be the run's doing.
struct SandboxFault {
    std::string message;
    bool own = false;
};

// Where the scratch folder is seen from inside.
std::filesystem::path insidePath(Sandbox sandbox, const std::filesystem::path& scratch);

// Runs program with args (paths as seen inside) in the scratch folder.
Outcome runSandboxed(Sandbox sandbox, const std::filesystem::path& program, const std::filesystem::path& scratch,
                     const std::vector<std::string>& args, const Limits& limits);

}  // namespace server
