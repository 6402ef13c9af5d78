// The viewer's speeds and times as a player writes and reads them, the same
// in the window (--speed, --at, its bar) and in the page (?speed=, ?at=,
// its time bar): a retrace is 1/70 s, numbered from 1.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace hosts::viewer {

inline constexpr std::uint64_t kRetracesPerSecond = 70;

// The speeds in turn; 0 is as fast as it goes.
inline constexpr double kViewerSpeeds[] = {0.25, 0.5, 1, 2, 4, 8, 0};
inline constexpr int kNormalSpeed = 2;
inline constexpr int kFastest = static_cast<int>(std::size(kViewerSpeeds)) - 1;

// "1/4", "0.25", "2", "8", "max" and so on: the index in kViewerSpeeds.
std::optional<int> parseSpeed(std::string_view text);
// A time in the run: [[H:]M:]S[.fraction] seconds, or rN for retrace N
// (70 a second, from 1). None when it is neither (or past 1,000 hours).
std::optional<std::uint64_t> parseViewerTime(std::string_view text);
std::string speedName(int speed);
// m:ss.cc (or h:mm:ss.cc) of a retrace.
std::string retraceTime(std::uint64_t retrace);

}  // namespace hosts::viewer
