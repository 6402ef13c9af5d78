/*
 * Calls the target and flyer steps one at a time on hand-set state, outside a whole frame, so that
 * the result of a single update can be read off. Random placement and arrivals start from the
 * fixture's fixed seed and so repeat from run to run. Target x counts quarter pixels, while the x
 * of the player and the flyers counts whole ones. Passing 0 ticks runs a flyer's checks without
 * moving it.
 */
#include "game/flyers.h"
#include "game/targets.h"
#include "tests/game/game_fixture.h"

namespace {

using namespace game;

class Targets : public GameTest {};

TEST_F(Targets, PlacementPutsEachTargetInRangeWithANonZeroSpeed) {
    for (int level = 1; level <= 4; ++level) {
        for (int difficulty = 1; difficulty <= 3; ++difficulty) {
            s.level = static_cast<std::int16_t>(level);
            s.difficulty = static_cast<std::int16_t>(difficulty);
            placeTargets(s);
            // With difficulty + 4 targets in play, the twelve rounds check 4 x (5 + 6 + 7) = 72
            // placements.
            for (int i = 1; i <= difficulty + 4; ++i) {
                EXPECT_GE(s.targets[i].x, 15);
                EXPECT_LE(s.targets[i].x, 1094);
                EXPECT_NE(s.targets[i].speed, 0);
                EXPECT_GE(s.targets[i].speed, -6);
                EXPECT_LE(s.targets[i].speed, 5);
                EXPECT_EQ(s.targets[i].hitsNeeded, level);
                EXPECT_FALSE(s.targets[i].done);
            }
        }
    }
}

TEST_F(Targets, TurnBackPositionsAreElevenFiftyOneAndFortyFour) {
    struct Case {
        std::int16_t x, speed, ticks, x2, speed2;
    } cases[] = {{1159, 2, 1, 1151, -2}, {1160, 1, 1, 1151, -1}, {1160, 0, 0, 1160, 0},
                 {41, -2, 1, 44, 2},     {20, 3, 0, 44, -3},     {600, -6, 2, 588, -6}};
    // The turn goes by the position after the move, not by the direction: 1159 + 2 = 1161 is past
    // the right limit and goes back to 1151, while 1160 stays. At 20 a target turns even with 0
    // ticks and a speed to the right, so 3 becomes -3.
    for (const auto& c : cases) {
        s.targets[1] = {c.x, c.speed, false, 1};
        moveAndDrawTargets(s, c.ticks, 0);
        EXPECT_EQ(s.targets[1].x, c.x2) << c.x;
        EXPECT_EQ(s.targets[1].speed, c.speed2) << c.x;
    }
    s.targets[1] = {600, 3, true, 0};
    moveAndDrawTargets(s, 5, 0);
    EXPECT_EQ(s.targets[1].x, 600) << "done targets stay";
}

TEST_F(Targets, TilesByLevelDirectionAndDone) {
    struct Case {
        std::int16_t level, speed;
        bool done;
        std::uint16_t tile;
    } cases[] = {{1, -1, false, 6400},  {1, 1, false, 6420},  {1, -4, true, 6440},
                 {2, -3, false, 25640}, {3, 5, false, 32060}, {4, 2, true, 38480}};
    // A tile is the offset of its top-left corner in the 320-wide sheet: 6420 is row 20, column
    // 20, and 25640 is row 80, column 40. The sign of the speed picks the facing, and at level 1
    // the done tile differs from both.
    for (const auto& c : cases) EXPECT_EQ(targetTile(c.level, {0, c.speed, c.done, 0}), c.tile);
}

TEST_F(Targets, OverlappingTargetsAreAllHitInOneFrame) {
    s.player.jumping = true;
    s.player.jumpHeight = 0;
    // Height 0 with velocity 31 is the moment a jump has fallen back to the ground, one tick
    // before it lands.
    s.player.jumpVelocity = 31;
    s.player.x = 100;
    s.targets[1] = {100 * 4, 1, false, 1};
    s.targets[2] = {113 * 4, 1, false, 1};
    s.targets[3] = {114 * 4, 1, false, 1};  // 14 pixels off: outside
    landOnTargets(s);
    EXPECT_TRUE(s.targets[1].done);
    EXPECT_TRUE(s.targets[2].done);
    EXPECT_FALSE(s.targets[3].done);
    EXPECT_EQ(s.score, 300);
    EXPECT_EQ(effects().size(), 4u);
    landOnTargets(s);  // done targets: the timer and sounds again, no more pay
    EXPECT_EQ(s.score, 300);
    EXPECT_EQ(effects().size(), 8u);
}

TEST_F(Targets, DifficultyOneLevelOneFinishesForSevenHundredFifty) {
    s.player.jumping = true;
    s.player.jumpHeight = 0;
    s.player.jumpVelocity = 31;
    s.player.x = 100;
    // 400 / 4 = 100 puts all five under the player, for 5 x 150 = 750.
    for (int i = 1; i <= 5; ++i) s.targets[i] = {400, 1, false, 1};
    s.targets[6] = {400, 1, false, 1};  // beyond n: never counted
    landOnTargets(s);
    EXPECT_TRUE(allTargetsDone(s));
    EXPECT_EQ(s.score, 750);
    EXPECT_FALSE(s.targets[6].done);
}

class Flyers : public GameTest {
protected:
    int skyArrivals(int difficulty, int frames) {
        s.difficulty = static_cast<std::int16_t>(difficulty);
        int arrivals = 0;
        for (int i = 0; i < frames; ++i) {
            // The sky flyer is cleared so that each frame can bring a new one, and the vehicle is
            // held in mid-road so that its own coming and going stays out of the count.
            s.skyFlyer.active = false;
            s.passingVehicle.active = true;
            s.passingVehicle.x = 100;
            updateFlyers(s, 0);
            arrivals += s.skyFlyer.active;
        }
        return arrivals;
    }
};

TEST_F(Flyers, SkyFlyerArrivesOneInFiveHundredThreeHundredOrOneHundredFrames) {
    const int frames = 300000;
    double easy = skyArrivals(1, frames), hard = skyArrivals(2, frames), impossible = skyArrivals(3, frames);
    // About 600, 1000 and 3000 arrivals are expected; 15 percent either way allows 90, 150 and
    // 450.
    EXPECT_NEAR(easy / frames, 1.0 / 500, 0.15 / 500);
    EXPECT_NEAR(hard / frames, 1.0 / 300, 0.15 / 300);
    EXPECT_NEAR(impossible / frames, 1.0 / 100, 0.15 / 100);
}

TEST_F(Flyers, TouchTestNeedsThePlayersCornerStrictlyInside) {
    struct Case {
        std::int16_t px, hopOffset, fx, row;
        bool touched;
    } cases[] = {
        {110, -880, 100, 50, true},  // py = 160 - 110 = 50: on the flyer's top edge: not inside
        {110, -872, 100, 50, true},  // py = 51
        {100, -872, 100, 50, false},  // px on the left edge
        {120, -872, 100, 50, false},  // px on the right edge
        {119, -872, 100, 50, true},
        {110, -728, 100, 50, false},  // py = 69 (-728 / 8 = -91): row 50 + 20 = 70 -> 69 inside? see below
    };
    for (auto c : cases) {
        s.score = 0;
        s.player.x = c.px;
        s.player.hopOffset = c.hopOffset;
        s.player.jumpHeight = 0;
        s.skyFlyer = {true, c.fx, 1, 0, c.row, false};
        // A hopOffset of -872 gives row 160 - 109 = 51. With the flyer at column 100 and row 50,
        // columns 101 to 119 and rows 51 to 69 touch.
        int py = 160 + c.hopOffset / 8;
        bool expected = c.fx < c.px && c.px < c.fx + 20 && c.row < py && py < c.row + 20;
        updateFlyers(s, 0);
        EXPECT_EQ(s.skyFlyer.touched, expected) << c.px << "," << py;
        EXPECT_EQ(s.score, expected ? -200 : 0);
    }
    // The strictness in both directions, spelled out.
    auto touches = [&](std::int16_t px, int py) {
        s.player.x = px;
        s.player.hopOffset = static_cast<std::int16_t>((py - 160) * 8);
        s.skyFlyer = {true, 100, 1, 0, 50, false};
        updateFlyers(s, 0);
        return s.skyFlyer.touched;
    };
    EXPECT_FALSE(touches(110, 50));
    EXPECT_TRUE(touches(110, 51));
    EXPECT_TRUE(touches(110, 69));
    EXPECT_FALSE(touches(110, 70));
    EXPECT_FALSE(touches(100, 60));
    EXPECT_TRUE(touches(101, 60));
    EXPECT_TRUE(touches(119, 60));
    EXPECT_FALSE(touches(120, 60));
}

TEST_F(Flyers, TouchedFlyerRisesOutAndCannotTouchAgain) {
    s.skyFlyer = {true, 100, 1, 0, 12, true};
    s.player.x = 110;
    s.player.hopOffset = (62 - 160) * 8;
    updateFlyers(s, 3);
    // A touched flyer rises one row a tick: 12 - 3 = 9, and 5 more ticks would bring it to 4, by
    // which it is gone.
    EXPECT_EQ(s.skyFlyer.row, 9);
    EXPECT_EQ(s.skyFlyer.x, 100) << "no sideways motion once touched";
    EXPECT_EQ(s.score, 0);
    updateFlyers(s, 5);
    EXPECT_FALSE(s.skyFlyer.active);
}

TEST_F(Flyers, SkyFlyerIsDrawnOnceMoreBeyondTheEdgeBeforeItGoes) {
    s.skyFlyer = {true, 300, 1, 0, 50, false};
    updateFlyers(s, 1);
    EXPECT_TRUE(s.skyFlyer.active);
    EXPECT_EQ(s.skyFlyer.x, 302);
    // 302 is already beyond the edge, yet the flyer goes just at the next update, which leaves it
    // one more drawing.
    updateFlyers(s, 1);
    EXPECT_FALSE(s.skyFlyer.active);
}

TEST_F(Flyers, VehicleStartsAtItsSideAndLeavesPastTheOther) {
    s.passingVehicle = {true, 268, 1, 0, 0, false};
    s.skyFlyer.active = true;
    updateFlyers(s, 1);
    EXPECT_TRUE(s.passingVehicle.active);
    EXPECT_EQ(s.passingVehicle.x, 270);
    updateFlyers(s, 1);
    EXPECT_FALSE(s.passingVehicle.active);
    EXPECT_EQ(s.passingVehicle.tile, 12800);
    s.level = 3;
    s.passingVehicle = {true, 8, -1, 0, 0, false};
    updateFlyers(s, 1);
    EXPECT_EQ(s.passingVehicle.tile, 140);
    EXPECT_TRUE(s.passingVehicle.active);
    // With no ticks the vehicle stays, so it is movement that takes it out and not the number of
    // updates.
    updateFlyers(s, 0);
    EXPECT_TRUE(s.passingVehicle.active);
    updateFlyers(s, 1);
    EXPECT_FALSE(s.passingVehicle.active);
}

}  // namespace
