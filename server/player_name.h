// The name a player gives the table for a run, apart from the one typed in
// the game: checked here before the run is queued, and kept in the form
// every later look-up compares and shows.
#pragma once

#include <optional>
#include <string>

namespace server {

inline constexpr int kPlayerNameMost = 24;  // characters (code points, once composed)

// The name as the table keeps it (NFC, white space trimmed at both ends),
// or none with the reason in words: not UTF-8, empty, longer than 24
// characters, or holding a character that does not show as itself (a
// control or format character, a line or paragraph separator, one
// unassigned or for private use).
std::optional<std::string> playerName(const std::string& given, std::string& refusal);

}  // namespace server
