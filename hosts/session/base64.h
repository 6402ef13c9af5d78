// Base64 (RFC 4648's alphabet, padded with '='), as a recording carries the
// starting hi-score table's own bytes on one line. It is read back only as
// it is written, so that a recording's text stands for one recording.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::session {

std::string base64(const std::vector<std::uint8_t>& bytes);
// False for any text base64() would not have written.
bool unbase64(std::string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace hosts::session
