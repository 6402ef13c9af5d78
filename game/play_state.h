// The state of a game: the player, the animals, the two flyers, the score.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace game {

// The player's five faces, as sheet tile offsets.
namespace tile {
inline constexpr std::uint16_t Neutral = 0, Left = 20, Right = 40, Rising = 60, Landed = 80;
}

struct Player {
    std::int16_t x = 150;  // left edge of the tile, 10..290
    std::int16_t direction = 0;  // pixels per tick
    std::uint16_t tile = tile::Neutral;
    std::int16_t hopOffset = 0;  // eighths of a pixel, negative above the ground
    std::int16_t hopVelocity = -30;
    bool jumping = false;  // never reset by a game or level
    std::int16_t jumpHeight = 0;  // quarter pixels
    std::int16_t jumpVelocity = -30;
    bool jumpCancel = false;
    std::int16_t landingTimer = 0;
};

struct Target {
    std::int16_t x = 0;  // quarter pixels
    std::int16_t speed = 0;
    bool done = false;
    std::int16_t hitsNeeded = 0;
};

struct Flyer {
    bool active = false;
    std::int16_t x = 0;
    std::int16_t direction = 0;
    std::uint16_t tile = 0;
    std::int16_t row = 0;  // the sky flyer's top row before the jump shift
    bool touched = false;
};

inline constexpr int kMaxTargets = 20;

struct PlayState {
    std::int16_t difficulty = 1;  // 1 easy, 2 hard, 3 impossible
    std::int16_t level = 1;
    std::int16_t score = 0;  // Kr, held to -32,768..32,767 (see changeScore)
    std::int16_t countdown = 43;
    bool quitRequested = false;
    Player player;
    std::array<Target, kMaxTargets + 1> targets{};  // numbered 1..20
    Flyer passingVehicle;
    Flyer skyFlyer;  // never reset: a flight carries over

    int targetCount() const { return difficulty + 4; }
};

extern PlayState playState;
void resetPlayState();

// Every change to the score stops at the ends of its 16-bit range: a long
// idle game would otherwise wrap round from a debt to a fortune.
inline void changeScore(PlayState& s, int change) {
    s.score = static_cast<std::int16_t>(std::clamp(s.score + change, -32768, 32767));
}

// How far a high jump moves the scene down: rows, with the division by 16
// rounded down (sceneDrop) and truncated (sceneDropT).
constexpr std::int16_t sceneDrop(std::int16_t jumpHeight) { return static_cast<std::int16_t>(-(jumpHeight >> 4)); }
constexpr std::int16_t sceneDropT(std::int16_t jumpHeight) { return static_cast<std::int16_t>(-(jumpHeight / 16)); }

}  // namespace game
