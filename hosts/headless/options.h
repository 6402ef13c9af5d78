// The headless host's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/session/output_check.h"
#include "hosts/session/script.h"
#include "hosts/video/video_format.h"
#include "platform/dos.h"

namespace hosts::headless {

inline constexpr std::uint64_t kAtEnd = 0;  // "end" in --dump / --snap
// Conventional memory ends at 640 KiB; a DOS heap above it means nothing.
inline constexpr std::uint64_t kMaxHeapBytes = 640 * 1024;

struct Capture {
    std::uint64_t retrace;  // kAtEnd: when the run ends
    std::filesystem::path file;
    bool png;
};

struct Options {
    std::filesystem::path dataDir = ".";
    std::optional<std::filesystem::path> script;
    std::optional<std::uint64_t> until;
    std::size_t heapBytes = platform::dos::kDefaultHeapSize;
    bool noCard = false;
    std::uint32_t clockSeconds = 12 * 3600;
    std::vector<Capture> captures;
    std::optional<std::filesystem::path> wav;
    // A recording to play again (its start replaces --clock, --heap and
    // --no-card), and whether to check its results.
    std::optional<std::filesystem::path> replay;
    bool verify = false;
    // Where to write this run as a recording.
    std::optional<std::filesystem::path> record;
    // Where to write what the session achieved, as JSON.
    std::optional<std::filesystem::path> result;
    // Where to write the face's path in the session's games (a ghost,
    // hosts/session/ghost_path.h).
    std::optional<std::filesystem::path> ghost;
    // Where to write the replay as a video (kept only if it verifies), and
    // its height (default hosts::video::kDefaultHeight).
    std::optional<std::filesystem::path> video;
    std::optional<int> videoHeight;
    // The online table instead of a run: a challenge asked for, or a
    // recording submitted under a token and a name and followed to its
    // verdict. `table` is the table's address, checked before anything is sent.
    bool challenge = false;
    bool daily = false;  // the day's challenge: today's clock, the same for everyone
    std::optional<std::filesystem::path> submit;
    std::optional<std::string> table, token, name;
};

// A bad command line: the message for the user; the runner exits 64.
using UsageError = session::UsageError;

Options parseOptions(int argc, char** argv);
// Checks the headless host's outputs before the run (session::checkFiles):
// its script, its recording and the data files are its inputs.
void checkOutputs(const Options& options);

extern const char* const kUsage;
// Prints the usage or the version when --help, -h or --version is anywhere
// on the line, and says whether it did.
bool takeHelpOrVersion(int argc, char** argv);

}  // namespace hosts::headless
