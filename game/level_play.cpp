/*
 * Plays one level frame by frame. Each frame takes the elapsed ticks, reads the keyboard, moves
 * the player, rebuilds the scene in WorkBuffer and copies it to the screen. The player bounces
 * without any key, and each landing is charged through changeScore. A high jump's jumpHeight also
 * shifts the background, shadow, targets and progress bar. All lasting state is in PlayState, so
 * targets and countdown must be set before playLevel is entered.
 */
#include "game/level_play.h"

#include <cstring>
#include <string>

#include "game/flyers.h"
#include "game/play_watch.h"
#include "game/targets.h"
#include "graphics/copy.h"
#include "graphics/draw.h"
#include "graphics/palette.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "platform/keyboard.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "sound/sound_effects.h"

namespace game {

namespace kb = platform::keyboard;
using graphics::WorkBuffer;
using services::random;

namespace {

// The two exact combinations of the shift flags that play knows: C8h and 29h.
constexpr std::uint8_t kJumpCancelKeys = kb::shift::Insert | kb::shift::CapsLock | kb::shift::Alt;
constexpr std::uint8_t kEndLevelKeys = kb::shift::NumLock | kb::shift::Alt | kb::shift::RightShift;
static_assert(kJumpCancelKeys == 0xC8 && kEndLevelKeys == 0x29);

void readKeys(PlayState& s, std::uint8_t scan) {
    Player& p = s.player;
    if (scan == kb::scan::Right) {
        p.direction = 1;
        p.tile = tile::Right;
    }
    // A release code is the press code with bit 7 set. Letting go of either arrow stops the
    // player; frames without an arrow code leave direction alone.
    if (scan == (kb::scan::Right | 0x80) || scan == (kb::scan::Left | 0x80)) {
        p.direction = 0;
        p.tile = tile::Neutral;
    }
    if (scan == kb::scan::Left) {
        p.direction = -1;
        p.tile = tile::Left;
    }
    if (scan == kb::scan::Esc) s.quitRequested = true;
}

// The charge falls whether or not a target was hit: at difficulty 3 a hop costs 30 Kr and a high
// jump 60.
void landed(PlayState& s, std::int16_t cost, std::uint16_t volume) {
    std::uint8_t sample = static_cast<std::uint8_t>(sound::effect::Thump + random(sound::effect::kThumps));
    std::uint16_t pitch = static_cast<std::uint16_t>(300 + random(200));
    sound::playEffect(sample, pitch, volume);
    changeScore(s, -cost * s.difficulty);
}

// Moves by the old velocity, then adds d to it as gravity. With d = 1 both arcs peak at -465 and
// land on tick 62: about 58 pixels for a hop in eighths, 116 for a jump in quarters. Larger steps
// change the arc: with d = 3 the peak is -495.
void moveVertically(PlayState& s, std::int16_t d) {
    Player& p = s.player;
    if (p.jumping) {
        p.jumpHeight = static_cast<std::int16_t>(p.jumpHeight + d * p.jumpVelocity);
        p.jumpVelocity = static_cast<std::int16_t>(p.jumpVelocity + d);
        p.hopOffset = static_cast<std::int16_t>(2 * p.jumpHeight);
        if (p.jumpHeight > 30) {
            p.jumpVelocity = -30;
            p.jumpHeight = 0;
            // With a cancel pending jumping stays set here; the next playFrame finds hopOffset at
            // 0 and clears both flags.
            if (!p.jumpCancel) p.jumping = false;
            p.hopVelocity = -30;
            p.hopOffset = 0;
            landed(s, 20, 50);
        }
    } else {
        p.hopOffset = static_cast<std::int16_t>(p.hopOffset + d * p.hopVelocity);
        p.hopVelocity = static_cast<std::int16_t>(p.hopVelocity + d);
        if (p.hopOffset > 0) {
            p.hopVelocity = -30;
            p.hopOffset = 0;
            landed(s, 10, 55);
        }
    }
}

void drawStatus(const PlayState& s) {
    std::string score = "Score : " + std::to_string(s.score) + " Kr";
    std::string level = "Level : " + std::to_string(s.level);
    graphics::drawText8x8(180, 1, 10, score, WorkBuffer, graphics::kRowBytes);
    graphics::drawText8x8(5, 1, 10, level, WorkBuffer, graphics::kRowBytes);
}

// One row per percent, filled from the bottom: with no drop, 30 percent colours rows 110 to 139.
void drawProgressBar(const PlayState& s, std::int16_t drop) {
    int percent = progressPercent(s);
    graphics::fillRect(5, static_cast<std::int16_t>(40 + drop), 11, static_cast<std::int16_t>(140 + drop), 8,
                       WorkBuffer);
    graphics::fillRect(5, static_cast<std::int16_t>(140 - percent + drop), 11, static_cast<std::int16_t>(140 + drop),
                       14, WorkBuffer);
}

}  // namespace

// Landings taken over landings required, truncated. At difficulty 1 and level 2 the five targets
// need 10, so 3 landings give 30.
int progressPercent(const PlayState& s) {
    int n = s.targetCount(), sum = 0;
    for (int i = 1; i <= n; ++i) sum += s.level - s.targets[i].hitsNeeded;
    int total = n * s.level;
    return sum == 0 ? 1 : sum * 100 / total;
}

void playLevel(PlayState& s) {
    while (!playFrame(s)) {}
}

bool playFrame(PlayState& s) {
    Player& p = s.player;
    // The neutral face is set first so that an arrow, the rise or a landing can replace it in the
    // same frame.
    if (p.hopVelocity > -8) p.tile = tile::Neutral;
    services::frameClock.frameDelta = services::takeFrameTicks();
    auto d = static_cast<std::int16_t>(services::frameClock.frameDelta);
    std::uint8_t scan = kb::readScanPort();
    std::uint8_t flags = kb::readShiftFlags();
    kb::flushKeyboard();
    readKeys(s, scan);
    if (flags == kJumpCancelKeys) p.jumpCancel = true;
    // A landing leaves hopOffset at 0 for the next frame, so holding Ctrl jumps again from the
    // ground. The zero hopVelocity keeps the rising face off during the flight.
    if ((flags & kb::shift::Ctrl) && p.hopOffset == 0) {
        p.jumping = true;
        p.hopVelocity = 0;
        std::uint16_t pitch = static_cast<std::uint16_t>(400 + random(40));
        sound::playEffect(sound::effect::Jump, pitch, 60);
    }
    if (p.jumpCancel && p.hopOffset == 0) {
        p.jumping = false;
        p.jumpCancel = false;
    }
    p.x = static_cast<std::int16_t>(p.x + d * p.direction);
    if (p.x > 290) {
        p.x = 290;
        p.direction = -1;
    }
    if (p.x < 10) {
        p.x = 10;
        p.direction = 1;
    }
    moveVertically(s, d);
    // Below zero the two differ by a row unless jumpHeight is a multiple of 16: at -465 drop is 30
    // and dropT 29.
    std::int16_t drop = sceneDrop(p.jumpHeight), dropT = sceneDropT(p.jumpHeight);

    graphics::copyBackground(*graphics::currentBackground, 0, p.jumpHeight);
    if (p.hopVelocity < -8) p.tile = tile::Rising;
    landOnTargets(s);
    // Counted in frames, not ticks: a timer of 3 shows the landed face twice, since the step to 0
    // does not set it.
    if (p.landingTimer > 0 && --p.landingTimer != 0) p.tile = tile::Landed;
    updateFlyers(s, d);
    graphics::drawTile(p.tile, p.x, static_cast<std::int16_t>(160 + (p.hopOffset >> 3)));
    // The shadow ignores hopOffset, so it stays on the ground while the player is in the air.
    graphics::drawLine(p.x, static_cast<std::int16_t>(180 + dropT), static_cast<std::int16_t>(p.x + 20),
                       static_cast<std::int16_t>(180 + dropT), 31, WorkBuffer);
    graphics::drawLine(static_cast<std::int16_t>(p.x + 2), static_cast<std::int16_t>(181 + dropT),
                       static_cast<std::int16_t>(p.x + 18), static_cast<std::int16_t>(181 + dropT), 31, WorkBuffer);
    moveAndDrawTargets(s, d, drop);
    // Cleared after the scene, to cover whatever reached these rows, and before drawStatus writes
    // its text there.
    std::memset(WorkBuffer, 0, 20 * graphics::kRowBytes);  // the black status band
    if (random(300) == 10) {
        std::uint16_t pitch = static_cast<std::uint16_t>(350 + random(50));
        sound::playEffect(sound::effect::Sheep, pitch, 57);
    }
    drawStatus(s);
    drawProgressBar(s, drop);
    graphics::waitRetrace();
    graphics::copySurface(WorkBuffer, graphics::ScreenSurface);
    kb::flushKeyboard();

    bool endKeys = flags == kEndLevelKeys;
    // From 43 it takes 42 of these frames to fall below 2 and end the level.
    if (!endKeys && allTargetsDone(s)) --s.countdown;
    if (playWatcher) playWatcher->framePlayed(s, services::randomState.seed, endKeys);
    return s.countdown < 2 || s.quitRequested || endKeys;
}

}  // namespace game
