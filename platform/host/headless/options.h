// The headless host's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace headless {

inline constexpr std::uint64_t kAtEnd = 0;  // "end" in --dump / --snap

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
};

// A bad command line: the message for the user; the runner exits 64.
struct UsageError {
    std::string message;
};

Options parseOptions(int argc, char** argv);
// Checks that every output file can be written before the run starts.
void checkOutputs(const Options& options);

extern const char* const kUsage;

}  // namespace headless
