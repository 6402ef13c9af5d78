/*
 * Takes the finished game's score through the table, then animates the screen until a key is
 * waiting. The set-up loads the table, enters and saves the result and draws the heading; after
 * that each pass moves the stars and, every 15th time, draws one table row. The music player's
 * channel data steers the drift and one text colour. Palette numbers keep the layers apart: text
 * uses 8 to 14, stars 145 to 195.
 */
#include "hiscore/hiscore_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/play_state.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "hiscore/hiscore_table.h"
#include "platform/console.h"
#include "platform/cp865.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/random.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"

namespace hiscore {

using platform::cp865;

HiScoreScreenState hiScoreScreen;

void resetHiScoreScreen() { hiScoreScreen = HiScoreScreenState{}; }

namespace {

using graphics::ScreenSurface;
HiScoreScreenState& s = hiScoreScreen;
constexpr int kDepth = 40;

struct Point {
    std::int16_t x, y;
};

// The added depth keeps the divisor above zero, 60 to 459 for the stars set up here. A star at x =
// 10, y = 20, z = 88 with offset 10 is divided by 128 and lands at (200, 140).
Point project(const Star& star, int offset) {
    int z = star.z + kDepth;
    return {static_cast<std::int16_t>(160 + 256 * (star.x + offset) / z),
            static_cast<std::int16_t>(100 + 256 * star.y / z)};
}

void setUp() {
    sound::initPlayer();
    sound::loadModule("banana.mod", true);
    sound::modPlayer.musicVolume = sound::effectState.masterVolume;
    sound::startMusic();
    platform::vga::setVideoMode(platform::vga::kGraphicsMode);
    graphics::loadPalette(graphics::MenuPalette);
    graphics::loadFont8x16("22.fnt");
    loadHiScores();
    game::PlayState& play = game::playState;
    // The product replaces the raw score, so a second run on the same score would multiply it
    // again.
    play.score = resultOf(play.score, play.difficulty);
    int rank = placeScore(play.score);
    namespace console = platform::console;
    console::setDirectVideo(false);
    console::setTextAttribute(0);
    console::clearScreen();
    console::setTextAttribute(10);
    if (rank) enterHiScore(rank, play.score, static_cast<std::uint8_t>(play.difficulty));
    saveHiScores();
    std::memset(ScreenSurface, 0, graphics::kPictureBytes);
    graphics::drawText8x16(5, 2, 14, " Name                  Score    Level", ScreenSurface, graphics::kRowBytes);
    static constexpr auto kRule = cp865("─────────────────────────────────────");
    graphics::drawText8x16(5, 18, 10, kRule, ScreenSurface, graphics::kRowBytes);
    graphics::setDacEntry(10, 0, 63, 0);
    // Comes after the save, so the file keeps the full name lengths. Twenty characters from x = 5
    // end before 165, clear of the score at 190.
    for (HiScoreEntry& e : hiScoreTable.entries)
        e.nameLength = std::min<std::uint8_t>(e.nameLength, 20);  // for show only
    services::randomize();
    for (Star& star : s.stars) {
        star.x = static_cast<std::int16_t>(services::random(320) - 160);
        star.y = static_cast<std::int16_t>(services::random(256) - 127);
        star.z = static_cast<std::int16_t>(services::random(400) + 20);
    }
    s.offset = 10;
    s.previousOffset = s.offset;
    s.nextRow = 1;
    s.countdown = 15;
}

// Each character alone in a colour of its own, 8..14.
void drawField(std::string_view text, int x, int y) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        auto colour = static_cast<std::uint8_t>(8 + services::random(7));
        graphics::drawText8x16(static_cast<std::int16_t>(8 * k + x), static_cast<std::int16_t>(y), colour,
                               text.substr(k, 1), ScreenSurface, graphics::kRowBytes);
    }
}

void drawRow(int r) {
    const HiScoreEntry& e = hiScoreTable.entries[r - 1];
    int y = 16 * r + 18;
    drawField(e.nameText(), 5, y);
    drawField(std::to_string(e.score), 190, y);
    drawField(std::to_string(e.difficulty), 280, y);
}

void pass() {
    // The drift follows the fourth channel's note by at most one step a pass, so a jump in the
    // note becomes a glide.
    int target = 32 - sound::modPlayer.channels[3].noteIndex.load(std::memory_order_relaxed);
    if (target > s.offset) ++s.offset;
    if (target < s.offset) --s.offset;
    for (Star& star : s.stars) {
        // The old place must be worked out before y changes and with the last pass's offset, or
        // the wrong pixel would be cleared.
        Point old = project(star, s.previousOffset);
        // Text colours lie below 144, so a star passing behind a letter does not rub it out.
        if (graphics::getPixel(old.x, old.y, ScreenSurface) > 143) graphics::putPixel(old.x, old.y, 0, ScreenSurface);
        if (++star.y > 127) star.y = -127;
        Point now = project(star, s.offset);
        if (graphics::getPixel(now.x, now.y, ScreenSurface) == 0)
            graphics::putPixel(now.x, now.y, static_cast<std::uint8_t>(143 + star.z / 8), ScreenSurface);
    }
    s.previousOffset = s.offset;
    if (--s.countdown == 0) {
        drawRow(s.nextRow);
        s.countdown = 15;
        s.nextRow = s.nextRow == 10 ? 1 : s.nextRow + 1;
    }
    // Characters already drawn in colour 12 change their red with the first channel's level,
    // without being redrawn.
    graphics::setDacEntry(12, sound::modPlayer.channels[0].levelMeter.load(std::memory_order_relaxed), 0, 0);
    graphics::waitRetrace();
}

}  // namespace

void runHiScoreScreen() {
    setUp();
    do {
        pass();
    } while (!platform::keyboard::keyAvailable());
    sound::stopMusic();
    sound::freeModule();
}

}  // namespace hiscore
