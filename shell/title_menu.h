#pragma once

namespace shell {

// Returns when a game is to start; its quit path ends the program.
void runTitleMenu();

}  // namespace shell
