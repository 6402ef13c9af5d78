#pragma once

namespace shell {

// The text-mode farewell on the quit path; ends the program with exit code 1.
[[noreturn]] void showExitScreen();

}  // namespace shell
