#include "shell/program.h"

#include "game/level_sequence.h"
#include "graphics/font.h"
#include "graphics/surface.h"
#include "hiscore/hiscore_screen.h"
#include "intro/intro.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "shell/frame_clock.h"
#include "shell/startup_screen.h"
#include "shell/title_menu.h"
#include "sound/music.h"

namespace shell {

ProgramState programState;

void programMain() {
    platform::console::setDirectVideo(true);
    platform::console::setTextAttribute(0x07);
    showStartupScreen();
    programState.masterVolume = 15;
    programState.firstMenuVisit = true;
    // The palettes of the day and night pictures are copied here, before the
    // pictures are prepared, once the pictures exist.
    intro::runIntro();
    graphics::loadFont8x8("1.fnt");
    graphics::BackBuffer = graphics::allocateSurface();
    graphics::WorkBuffer = graphics::allocateSurface();
    for (;;) {
        runTitleMenu();
        game::runGame();
        removeFrameClock();
        sound::stopMusic();
        sound::freeModule();
        platform::vga::setVideoMode(platform::vga::kTextMode);
        hiscore::runHiScoreScreen();
        platform::keyboard::flushKeyboard();
        sound::silenceAllVoices();
    }
}

}  // namespace shell
