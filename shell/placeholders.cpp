// Stand-ins for the screens that are not built yet, so that the program runs
// from start-up to the exit screen.
#include "game/play_state.h"
#include "hiscore/hiscore_screen.h"
#include "intro/intro.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "shell/exit_screen.h"
#include "shell/frame_clock.h"
#include "sound/effects.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "shell/title_menu.h"

namespace intro {
// The intro's first steps: find and reset the card.
void runIntro() {
    sound::detectCard();
    sound::resetCard();
}
}  // namespace intro

namespace hiscore {
void runHiScoreScreen() {}
}  // namespace hiscore

namespace shell {

// Starts its music and the frame clock as the menu will, then waits: a
// digit 1..3 starts a game at that difficulty, Esc takes the quit path.
void runTitleMenu() {
    namespace console = platform::console;
    sound::initPlayer();
    sound::loadModule("Tp2.mod");
    sound::modPlayer.musicVolume = sound::effectState.masterVolume;
    sound::startMusic();
    installFrameClock(tickRoutine);
    console::lineEnd();
    console::writeLine("(The title menu is not built yet: 1, 2 or 3 plays, Esc quits.)");
    for (;;) {
        std::uint8_t c = platform::keyboard::readKey().character;
        if (c == 0x1B) showExitScreen();
        if (c >= '1' && c <= '3') {
            game::playState.difficulty = static_cast<std::int16_t>(c - '0');
            return;
        }
    }
}

}  // namespace shell
