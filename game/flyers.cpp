/*
 * Runs the two things that cross the scene during play, one on the road and one in the sky, both
 * kept in PlayState. Each frame updateFlyers first gives an idle one a random chance to appear,
 * then draws and moves the active ones, and last tests the sky flyer against the player. The test
 * comes after the move, so it uses the new position. Drawing goes through graphics::drawTile, so
 * the background must already be in place when updateFlyers is called.
 */
#include "game/flyers.h"

#include "graphics/copy.h"
#include "services/random.h"
#include "sound/sound_effects.h"

namespace game {

using services::random;

namespace {

std::int16_t randomDirection() {
    std::int16_t d;
    // Zero would leave the flyer standing still, so it is drawn again until the result is -1 or 1.
    do {
        d = static_cast<std::int16_t>(random(3) - 1);
    } while (d == 0);
    return d;
}

void vehicleArrives(PlayState& s) {
    Flyer& v = s.passingVehicle;
    // The chance is taken once a frame and only while no vehicle is out. Swapping the two tests
    // would use up extra random numbers and shift what later callers of random get.
    if (v.active || random(190) != 5) return;
    v.active = true;
    v.direction = randomDirection();
    v.x = v.direction < 0 ? 280 : 6;
    if (s.level > 2) {
        sound::playEffectAlt(sound::effect::TruckHorn, 600, 63);
    } else {
        sound::playEffectAlt(sound::effect::CarHorn, 400, 60);
    }
}

void skyFlyerArrives(PlayState& s) {
    Flyer& f = s.skyFlyer;
    // Higher difficulty makes arrivals more frequent: the bound is 500 at difficulty 1 and 100 at
    // 3. Difficulty must stay below 4, where the bound would turn negative and wrap to a large
    // unsigned value.
    if (f.active || random(static_cast<std::uint16_t>(700 - 200 * s.difficulty)) != 5) return;
    f.active = true;
    f.direction = randomDirection();
    f.x = f.direction < 0 ? 300 : 6;
    sound::playEffectAlt(sound::effect::FlyingHead, 540, 60);
    f.touched = false;
    f.row = 50;
}

void vehicleMoves(PlayState& s, std::int16_t frameDelta, std::int16_t drop) {
    Flyer& v = s.passingVehicle;
    if (!v.active) return;
    bool plough = s.level == 3 || s.level == 4;
    std::uint16_t right = plough ? 100 : 12800, left = plough ? 140 : 12840;
    v.tile = v.direction > 0 ? right : left;
    graphics::drawTile(v.tile, v.x, static_cast<std::int16_t>(100 + drop));
    // The vehicle is two tiles wide; its right half is 20 further on in tile number and 20 pixels
    // further across.
    graphics::drawTile(static_cast<std::uint16_t>(v.tile + 20), static_cast<std::int16_t>(v.x + 20),
                       static_cast<std::int16_t>(100 + drop));
    v.x = static_cast<std::int16_t>(v.x + frameDelta * 2 * v.direction);
    // Only the edge ahead is tested, so a vehicle that starts at 280 heading left is not removed
    // at once.
    if ((v.direction > 0 && v.x > 270) || (v.direction < 0 && v.x < 5)) v.active = false;
}

void skyFlyerMoves(PlayState& s, std::int16_t frameDelta, std::int16_t drop) {
    Flyer& f = s.skyFlyer;
    if (!f.active) return;
    f.tile = f.direction > 0 ? 6480 : 6460;
    graphics::drawTile(f.tile, f.x, static_cast<std::int16_t>(f.row + drop));
    if (!f.touched) {
        if ((f.direction > 0 && f.x > 300) || (f.direction < 0 && f.x < 5)) f.active = false;
        f.x = static_cast<std::int16_t>(f.x + frameDelta * 2 * f.direction);
    } else {
        // Once touched it stops crossing and rises one row a tick. From row 50 it is gone after 46
        // ticks, when the row reaches 4.
        f.row = static_cast<std::int16_t>(f.row - frameDelta);
        if (f.row < 5) f.active = false;
    }
}

void touchTest(PlayState& s) {
    Flyer& f = s.skyFlyer;
    if (!f.active || f.touched) return;
    const Player& p = s.player;
    // hopOffset is in eighths of a pixel. Division rounds towards zero, so -20 gives row 158,
    // where a shift by 3 would give 157.
    int px = p.x, py = 160 + p.hopOffset / 8;
    int fx = f.x, fy = f.row + sceneDropT(p.jumpHeight);
    // The player's corner must lie strictly inside the flyer's 20 x 20 box: with fx = 100, px from
    // 101 to 119 counts. Setting touched makes the cost fall once per flyer.
    if (fx < px && px < fx + 20 && fy < py && py < fy + 20) {
        f.touched = true;
        sound::playEffectAlt(sound::effect::Ouch, 400, 63);
        changeScore(s, -200);
    }
}

}  // namespace

void updateFlyers(PlayState& s, std::int16_t frameDelta) {
    std::int16_t drop = sceneDrop(s.player.jumpHeight);
    vehicleArrives(s);
    skyFlyerArrives(s);
    vehicleMoves(s, frameDelta, drop);
    skyFlyerMoves(s, frameDelta, drop);
    touchTest(s);
}

}  // namespace game
