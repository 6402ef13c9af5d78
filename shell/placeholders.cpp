// Stand-ins for the screens that are not built yet, so that the program runs
// from start-up to the exit screen.
#include "game/level_sequence.h"
#include "hiscore/hiscore_screen.h"
#include "intro/intro.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "shell/exit_screen.h"
#include "shell/title_menu.h"

namespace intro {
void runIntro() {}
}  // namespace intro

namespace game {
void runGame() {}
}  // namespace game

namespace hiscore {
void runHiScoreScreen() {}
}  // namespace hiscore

namespace shell {

// Waits for Esc and takes the quit path; other keys do nothing yet.
void runTitleMenu() {
    namespace console = platform::console;
    console::lineEnd();
    console::writeLine("(The title menu is not built yet: press Esc to quit.)");
    for (;;) {
        if (platform::keyboard::readKey().character == 0x1B) showExitScreen();
    }
}

}  // namespace shell
