#include "shell/program.h"

#include "game/level_sequence.h"
#include "graphics/font.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "hiscore/hiscore_screen.h"
#include "intro/intro.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "shell/startup_screen.h"
#include "shell/title_menu.h"
#include "sound/effects.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"

namespace shell {

ProgramState programState;

void programMain() {
    platform::console::setDirectVideo(true);
    platform::console::setTextAttribute(0x07);
    showStartupScreen();
    sound::effectState.masterVolume = 15;
    programState.firstMenuVisit = true;
    // Before the pictures are prepared: that overwrites their palettes.
    graphics::copyStoredPalette(graphics::DayPicture, graphics::MenuPalette);
    graphics::copyStoredPalette(graphics::NightPicture, graphics::GamePalette);
    intro::runIntro();
    graphics::currentBackground = &graphics::DayPicture;
    graphics::preparePictures();
    graphics::loadFont8x8("1.fnt");
    graphics::BackBuffer = graphics::allocateSurface();
    graphics::WorkBuffer = graphics::allocateSurface();
    for (;;) {
        runTitleMenu();
        game::runGame();
        services::removeFrameClock();
        sound::stopMusic();
        sound::freeModule();
        platform::vga::setVideoMode(platform::vga::kTextMode);
        hiscore::runHiScoreScreen();
        platform::keyboard::flushKeyboard();
        sound::silenceAllVoices();
    }
}

}  // namespace shell
