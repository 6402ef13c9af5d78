/*
 * Runs the whole program: puts the state back to its start values, shows the start-up screen and
 * the intro, prepares pictures, font and two off-screen surfaces, then loops over menu, game and
 * hi-score screen. The surfaces are allocated once, before the loop, and serve all its rounds. The
 * frame clock and the song are taken down after each game, and the menu sets them up again on its
 * next visit.
 */
#include "shell/program.h"

#include "game/level_sequence.h"
#include "game/play_state.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "hiscore/hiscore_screen.h"
#include "hiscore/hiscore_table.h"
#include "intro/intro.h"
#include "intro/landscape.h"
#include "intro/sparks_and_logo.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "shell/startup_screen.h"
#include "shell/title_menu.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"
#include "sound/tables.h"

namespace shell {

ProgramState programState;

void resetProgram() {
    services::resetRandomState();
    services::resetFrameClock();
    graphics::resetSurfaces();
    graphics::resetPalettes();
    graphics::resetFonts();
    graphics::resetPictures();
    sound::resetGusCard();
    sound::resetModModule();
    sound::resetModPlayer();
    sound::resetEffectState();
    sound::resetFrequencyTable();
    game::resetPlayState();
    intro::resetIntroState();
    intro::resetSparksAndLogo();
    intro::resetLandscape();
    hiscore::resetHiScoreTable();
    hiscore::resetHiScoreUpdate();
    hiscore::resetHiScoreScreen();
    resetTitleMenu();
    programState = ProgramState{};
}

void programMain() {
    // Loaded afresh, as DOS loads it: the variables as the program file
    // holds them, whatever a run before this one in the same process left
    // (the viewer plays a recording again from its start to seek back).
    resetProgram();
    platform::console::setDirectVideo(true);
    platform::console::setTextAttribute(0x07);
    showStartupScreen();
    // This has to follow resetProgram, which resets the effect state, and come before runIntro,
    // which copies the value to the player's musicVolume.
    sound::effectState.masterVolume = 15;
    // Tells the menu's setUp that the intro's song is already playing, so that it does not load it
    // again.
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
        // The clock goes first: it puts back the 08h vector it saved, and doing so after stopMusic
        // has restored the system's handler would hook the saved one again.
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
