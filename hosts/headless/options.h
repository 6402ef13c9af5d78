// The headless host's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/session/script.h"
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
};

// A bad command line: the message for the user; the runner exits 64.
struct UsageError {
    std::string message;
};

Options parseOptions(int argc, char** argv);
// A file a run reads, which no output may replace.
struct RunInput {
    std::filesystem::path file;
    std::string what;  // "the script", for the message
    bool anyCase;  // a data file: the program finds it without regard to case
};

// Checks, before the run starts, that every output file can be made, that
// none is named twice (a device may be) and that none is one of the run's
// inputs; a UsageError names the first that cannot.
void checkFiles(const std::vector<std::filesystem::path>& outputs, const std::vector<RunInput>& inputs);
// The same for the headless host's outputs: its script, its recording and
// the data files are its inputs.
void checkOutputs(const Options& options);

extern const char* const kUsage;

}  // namespace hosts::headless
