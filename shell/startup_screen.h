#pragma once

#include <cstdint>

namespace shell {

inline constexpr std::int32_t kMemoryNeeded = 220000;

// The text-mode start-up screen with the memory check. Returns when the
// check passes; otherwise ends the program with exit code 1.
void showStartupScreen();

}  // namespace shell
