/*
 * Carries a game from the loading screen through its levels. runGame sets up sound, palette and
 * player once, then for each level places the targets, hands control to playLevel, resets the
 * player and shows the joke screen for the level to come. Everything works on the global
 * playState, whose difficulty is used as found. Pauses are counted in vertical retraces, and the
 * frame ticks are cleared after them so that waiting time does not turn into movement.
 */
#include "game/level_sequence.h"

#include <cstring>
#include <string_view>

#include "game/level_play.h"
#include "game/play_watch.h"
#include "game/targets.h"
#include "graphics/palette.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "platform/cp865.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"

namespace game {

using graphics::ScreenSurface;
using graphics::waitRetrace;
using platform::cp865;

namespace {

void waitRetraces(int count) {
    for (int i = 0; i < count; ++i) waitRetrace();
}

void clearScreen() { std::memset(ScreenSurface, 0, graphics::kPictureBytes); }

// The transition screen while "Game.mod" loads, and the game's set-up.
void startGame(PlayState& s) {
    services::removeFrameClock();
    graphics::fadeToBlack();
    clearScreen();
    static constexpr auto kMoment = cp865("Eit øgonblink....");
    graphics::drawText8x8(100, 80, 15, kMoment, ScreenSurface, graphics::kRowBytes);
    // fadeToBlack left entry 15 black, so the text just drawn is invisible until this ramp raises
    // it from 0 to 62, two levels per retrace.
    for (int k = 0; k <= 31; ++k) {
        graphics::setDacEntry(15, static_cast<std::uint8_t>(2 * k), static_cast<std::uint8_t>(2 * k),
                              static_cast<std::uint8_t>(2 * k));
        waitRetrace();
    }
    sound::effectState.effectVoice = 5;
    sound::effectState.altEffectVoice = 3;
    // The music stops before its module is freed, so that nothing plays from released memory; the
    // new volume is set before the music starts again.
    sound::stopMusic();
    sound::freeModule();
    sound::initPlayer();
    sound::loadModule("Game.mod");
    sound::modPlayer.musicVolume = sound::effectState.masterVolume;
    for (int k = 0; k <= 31; ++k) {
        auto v = static_cast<std::uint8_t>(63 - 2 * k);
        graphics::setDacEntry(15, v, v, v);
        waitRetrace();
    }
    sound::startMusic();
    services::randomize();
    services::installFrameClock(services::tickRoutine);
    Player& p = s.player;
    p.tile = tile::Neutral;
    platform::vga::setVideoMode(platform::vga::kGraphicsMode);
    graphics::loadPalette(graphics::GamePalette);
    p.jumpCancel = false;
    // These two entries must follow loadPalette, which writes entries 1..255 and would replace
    // them.
    graphics::setDacEntry(12, 63, 0, 0);
    graphics::setDacEntry(30, 8, 0, 8);
    graphics::currentBackground = &graphics::DayPicture;
    p.x = 150;
    p.direction = 0;
    p.jumpHeight = 0;
    p.jumpVelocity = -30;
    p.hopVelocity = -30;
    // 40 eighths put the player five pixels up, so Ctrl cannot start a jump in the very first
    // frame. Later levels begin at 0.
    p.hopOffset = -40;
    services::clearFrameTicks();
    p.landingTimer = 0;
    s.score = 0;
    s.level = 1;
}

// Puts the player back in the middle with a fresh bounce. jumping is left as it is, so a level
// that ends in mid-jump can open the next one with a high jump.
void resetAfterLevel(Player& p) {
    p.x = 150;
    p.direction = 0;
    p.jumpHeight = 0;
    p.jumpVelocity = -30;
    p.hopVelocity = -30;
    p.hopOffset = 0;
    services::clearFrameTicks();
}

// One step of a joke screen: waits is how many retraces to hold after drawing, and clearFirst
// wipes the earlier words. text is only a view, so its characters must outlive the showWords call.
struct Word {
    std::string_view text;
    std::int16_t x, y, scaleX, scaleY;
    std::uint8_t colour;
    int waits;
    bool clearFirst = false;
};

// Starts the sample once, then adds the words one by one straight to the screen. The pace comes
// from the waits alone, not from the sound: the level 2 screen lasts 220 retraces. A new sample or
// frequency therefore needs its waits retimed by hand.
void showWords(std::uint8_t sample, std::uint16_t frequency, std::initializer_list<Word> words) {
    clearScreen();
    sound::playEffect(sample, frequency, 63);
    for (const Word& w : words) {
        if (w.clearFirst) clearScreen();
        graphics::drawTextScaled(w.text, w.x, w.y, w.scaleX, w.scaleY, w.colour, w.colour, ScreenSurface, 320, 0);
        waitRetraces(w.waits);
    }
}

// Words with Norwegian letters go through cp865 to get that code page's character codes; plain
// ASCII words need no conversion. As namespace constants they outlive the views held by Word.
constexpr auto kAa = cp865("å");
constexpr auto kPaa = cp865("På");
constexpr auto kBomlo = cp865("BØMLO");
constexpr auto kStaar = cp865("står");
constexpr auto kPaaMeg = cp865("på meg");
constexpr auto kSuppe = cp865("BLOMKÅLSUPPE");

}  // namespace

// Other values show nothing, which covers the 5 that runGame passes after the last level.
void showJokeScreen(std::int16_t level) {
    switch (level) {
        case 2:
            showWords(sound::effect::SaltIGrauten, 500,
                      {{"Har", 10, 10, 4, 4, 15, 21},
                       {"du", 120, 10, 3, 3, 15, 11},
                       {"hugsa", 10, 50, 5, 5, 15, 36},
                       {kAa, 270, 70, 2, 2, 15, 21},
                       {"ha", 10, 130, 2, 2, 15, 28},
                       {"SALT", 60, 130, 4, 4, 14, 31},
                       {"i", 200, 130, 3, 3, 14, 11},
                       {"GRAUTEN", 10, 10, 5, 5, 12, 61, true}});
            std::memset(graphics::WorkBuffer, 0, graphics::kPictureBytes);
            break;
        case 3:
            showWords(sound::effect::Bomlo, 670,
                      {{kPaa, 10, 10, 1, 2, 15, 14},
                       {kBomlo, 50, 10, 1, 2, 13, 24},
                       {"der", 120, 10, 1, 2, 15, 21},
                       {"MOBBAR", 10, 40, 5, 4, 12, 16},
                       {"me", 10, 100, 1, 2, 15, 19},
                       {"ikkje", 40, 100, 1, 2, 15, 19},
                       {"KVARANDRE", 90, 120, 3, 3, 10, 81}});
            std::memset(graphics::WorkBuffer, 0, graphics::kPictureBytes);
            break;
        case 4:
            showWords(sound::effect::Blomkalsuppe, 550,
                      {{"Det", 10, 10, 1, 2, 15, 8},
                       {"ENESTE", 50, 10, 3, 3, 14, 11},
                       {"som", 200, 10, 1, 2, 15, 11},
                       {kStaar, 250, 10, 1, 2, 15, 13},
                       {"i", 5, 70, 2, 1, 15, 9},
                       {"HUET", 40, 90, 4, 4, 12, 19},
                       {kPaaMeg, 200, 100, 2, 2, 15, 15},
                       {"er", 40, 150, 4, 4, 12, 26},
                       {kSuppe, 5, 10, 3, 8, 14, 86, true}});
            break;
        default: break;
    }
}

// Esc ends the game after the current level's closing sounds and pauses. The 29h keys leave
// quitRequested false, so the game moves on as if the level had been completed. On return level is
// one past the last level played.
void runGame() {
    PlayState& s = playState;
    startGame(s);
    if (playWatcher) playWatcher->gameStarted(s, services::randomState.seed);
    for (;;) {
        sound::playEffect(sound::effect::LevelStart, 200, 60);
        sound::playEffect(sound::effect::LevelStart, 210, 60);
        waitRetraces(41);
        // Drops the ticks of the 41-retrace pause, which would otherwise reach the first frame as
        // one large step.
        services::clearFrameTicks();
        placeTargets(s);
        s.quitRequested = false;
        s.passingVehicle.active = false;
        s.countdown = 43;
        playLevel(s);
        waitRetraces(21);
        sound::playEffect(sound::effect::LevelOver, 400, 60);
        waitRetraces(121);
        resetAfterLevel(s.player);
        ++s.level;
        // Turned down so that the joke screen's sample stands out; the master volume is put back
        // below, on the quit path too.
        sound::modPlayer.musicVolume = 1;
        if (!s.quitRequested) {
            showJokeScreen(s.level);
            // level is already the coming one, so night falls for levels 3 and 4; startGame brings
            // back the day.
            if (s.level == 3) graphics::currentBackground = &graphics::NightPicture;
        }
        sound::modPlayer.musicVolume = sound::effectState.masterVolume;
        services::clearFrameTicks();
        // Discards keys pressed during the pauses and the joke screen before the next level or the
        // caller reads the keyboard.
        platform::keyboard::flushKeyboard();
        if (s.quitRequested || s.level == 5) return;
    }
}

}  // namespace game
