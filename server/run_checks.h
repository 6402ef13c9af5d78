// What a submitted recording must be before it is queued: text the game
// reads, complete, started from the server's clock, made with the server's
// data files, a fresh hi-score table and the sound card, no longer than the
// table allows.
// The verifier's replay decides the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/session/recording.h"

namespace server {

inline constexpr std::size_t kMaxRecordingBytes = 256 * 1024;
// Twenty minutes of program time: a game is four levels.
inline constexpr std::uint64_t kMaxRunSeconds = 20 * 60;
inline constexpr std::uint64_t kRetracesPerSecond = 70;  // the picture's 70 Hz
inline constexpr std::uint64_t kMaxRetraces = kMaxRunSeconds * kRetracesPerSecond;

// The reasons for a recording past those caps.
std::string tooLargeReason();
std::string tooLongReason();

// The official data files' hashes, and the hi-score file as missing: every
// run starts from the default table.
std::vector<hosts::session::FileHash> officialFiles(const std::filesystem::path& dataDir);

struct Checked {
    std::uint32_t clockSeconds = 0;
    // The recording as the game writes it: the same lines, for the same
    // replay, without the comments, blank lines and spacing a body may add.
    std::string text;
};

// The reason for refusing the body, or its start clock.
std::optional<std::string> refusal(const std::string& body, const std::vector<hosts::session::FileHash>& official,
                                   Checked& checked);

std::string clockText(std::uint32_t seconds);

}  // namespace server
