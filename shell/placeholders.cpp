// A stand-in for the intro, which is not built yet: its first two steps,
// which find and reset the card and start "tp2.mod" (the title menu's
// first visit plays on with it), and no pictures.
#include "intro/intro.h"
#include "sound/effects.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"

namespace intro {
void runIntro() {
    sound::detectCard();
    sound::resetCard();
    sound::initPlayer();
    sound::loadModule("tp2.mod", true);
    sound::modPlayer.musicVolume = sound::effectState.masterVolume;
    sound::startMusic();
}
}  // namespace intro
