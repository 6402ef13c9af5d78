// The start-up screen: joke messages in text mode around a real check of
// the free memory, which the whole session must fit in.
#pragma once

#include <cstdint>

namespace shell {

inline constexpr std::int32_t kMemoryNeeded = 220000;

// The text-mode start-up screen with the memory check. Returns when the
// check passes; otherwise ends the program with exit code 1.
void showStartupScreen();

}  // namespace shell
