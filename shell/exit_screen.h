// The exit screen: 22 rows of farewell in text mode, written line by line
// as under DOS, so the last line end scrolls the page up one line.
#pragma once

namespace shell {

// The text-mode farewell on the quit path; ends the program with exit code 1.
[[noreturn]] void showExitScreen();

}  // namespace shell
