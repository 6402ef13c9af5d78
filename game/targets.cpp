/*
 * Places, moves, draws and strikes the animals in slots 1 to targetCount(). Positions are quarter
 * pixels, shifted right by 2 for the screen. The count follows from the difficulty, so that must
 * not change between placeTargets and the end of the level.
 */
#include "game/targets.h"

#include "graphics/copy.h"
#include "services/random.h"
#include "sound/sound_effects.h"

namespace game {

using services::random;

std::uint16_t targetTile(std::int16_t level, const Target& t) {
    // A level's three tiles lie 20 columns apart. Level 2 moving right gives 6400 + 19240 + 20 =
    // 25660. The & 3 keeps the index inside the table.
    static constexpr std::uint16_t kLevelOffset[4] = {0, 19240, 25640, 32040};
    std::uint16_t base = static_cast<std::uint16_t>(6400 + kLevelOffset[(level - 1) & 3]);
    if (t.done) return static_cast<std::uint16_t>(base + 40);
    return t.speed <= -1 ? base : static_cast<std::uint16_t>(base + 20);
}

void placeTargets(PlayState& s) {
    for (int i = 1; i <= s.targetCount(); ++i) {
        Target& t = s.targets[i];
        t.x = static_cast<std::int16_t>(15 + random(1080));
        do {
            t.speed = static_cast<std::int16_t>(random(12) - 6);
        } while (t.speed == 0);
        t.done = false;
        t.hitsNeeded = s.level;
    }
}

void landOnTargets(PlayState& s) {
    Player& p = s.player;
    for (int i = 1; i <= s.targetCount(); ++i) {
        Target& t = s.targets[i];
        // Heights are negative above the ground, so this asks for a falling player less than 4
        // pixels up.
        if (!(p.jumping && p.jumpHeight > -15 && p.jumpVelocity > 0)) continue;
        int column = t.x >> 2;
        if (!(p.x - 14 < column && column < p.x + 14)) continue;
        p.landingTimer = 60;
        if (t.hitsNeeded > 0) --t.hitsNeeded;
        // A done animal still sets the timer and plays the sounds, but the 150 is paid once.
        if (t.hitsNeeded == 0 && !t.done) {
            t.done = true;
            changeScore(s, 150);
        }
        std::uint16_t pitch = static_cast<std::uint16_t>(300 + random(100));
        sound::playEffect(sound::effect::Splat, pitch, 63);
        pitch = static_cast<std::uint16_t>(350 + random(100));
        sound::playEffect(sound::effect::Bonk, pitch, 60);
    }
}

void moveAndDrawTargets(PlayState& s, std::int16_t frameDelta, std::int16_t drop) {
    for (int i = 1; i <= s.targetCount(); ++i) {
        Target& t = s.targets[i];
        if (!t.done) {
            t.x = static_cast<std::int16_t>(t.x + frameDelta * t.speed);
            // Turns at column 290, and below at column 10. The position is set back inside the
            // limit so that the reversed speed is not flipped again at once.
            if (t.x > 1160) {
                t.speed = static_cast<std::int16_t>(-t.speed);
                t.x = 1151;
            }
            if (t.x < 40) {
                t.speed = static_cast<std::int16_t>(-t.speed);
                t.x = 44;
            }
        }
        graphics::drawTile(targetTile(s.level, t), static_cast<std::int16_t>(t.x >> 2),
                           static_cast<std::int16_t>(160 + drop));
    }
}

bool allTargetsDone(const PlayState& s) {
    for (int i = 1; i <= s.targetCount(); ++i)
        if (!s.targets[i].done) return false;
    return true;
}

}  // namespace game
