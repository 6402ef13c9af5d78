// A key as recordings write it: by the name a script gives it where that
// name says all of it (Left, Space), otherwise in full as
// scan:[E0-]MM[/CC][/text|/literal], so that every key the keyboard can
// hand over reads back as the same key. The codes are two hex digits, as
// a typed line writes its character and scan code too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace hosts::session {

std::string keyText(const platform::keyboard::Key& key);
// The key keyText writes (or a script's name for one); false when it is none.
bool parseKey(std::string_view text, platform::keyboard::Key& key);

// A byte as two upper-case hex digits, and read back (either case); false
// unless the text is exactly two hex digits.
std::string hexByteText(unsigned value);
bool parseHexByte(std::string_view text, std::uint8_t& value);

}  // namespace hosts::session
