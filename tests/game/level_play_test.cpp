/*
 * Plays a level frame by frame on the fixture's state and checks heights, score, sounds and exits.
 * The height tests rest on one sum: each tick adds the velocity to the height, then raises the
 * velocity by one, and heights above the ground are negative. Tests that need a certain moment set
 * the fields by hand and step over it. Target x counts quarter pixels, hence 150 * 4 under a
 * player at 150.
 */
#include "game/level_play.h"

#include "game/targets.h"
#include "tests/game/game_fixture.h"

namespace {

using game::sceneDrop;
using game::sceneDropT;

class LevelPlay : public GameTest {};

// The hop starts at velocity -30, so thirty ticks add up to -(30 + 29 + ... + 1) = -465 and the
// next adds 0. Tick 61 brings the offset back to exactly 0, which is not yet a landing; tick 62
// adds 31 and passes the ground.
TEST_F(LevelPlay, HopPeaksAfterThirtyTicksAndLandsOnTheSixtySecond) {
    s.difficulty = 2;
    for (int tick = 1; tick <= 62; ++tick) {
        frame();
        if (tick == 30 || tick == 31) {
            EXPECT_EQ(s.player.hopOffset, -465) << tick;
        }
        if (tick == 61) {
            EXPECT_EQ(s.player.hopOffset, 0);
            EXPECT_EQ(s.score, 0) << "no landing yet";
        }
    }
    EXPECT_EQ(s.score, -20);  // 10 x difficulty
    std::vector<sound::EffectCall> landings;
    for (const auto& e : effects())
        if (e.voice >= 5 && e.sample >= 4 && e.sample <= 6) landings.push_back(e);
    ASSERT_EQ(landings.size(), 1u);
    EXPECT_EQ(landings[0].volumeValue, (55 - 3) * 1024);
    EXPECT_GE(landings[0].frequencyValue, 300);
    EXPECT_LT(landings[0].frequencyValue, 500);
}

TEST_F(LevelPlay, SceneDropFollowsTheJumpHeight) {
    struct Case {
        std::int16_t height, drop, dropT;
    } cases[] = {{0, 0, 0},   {-465, 30, 29}, {-15, 1, 0},  {-1, 1, 0},
                 {-16, 1, 1}, {16, -1, -1},   {30, -1, -1}, {15, 0, 0}};
    // sceneDrop rounds -height / 16 up, sceneDropT cuts it toward zero: -465 gives 29.06, so 30
    // and 29, while 30 gives -1.875, so -1 from both. They differ just for negative heights that
    // are not multiples of 16.
    for (const auto& c : cases) {
        EXPECT_EQ(sceneDrop(c.height), c.drop) << c.height;
        EXPECT_EQ(sceneDropT(c.height), c.dropT) << c.height;
    }
}

TEST_F(LevelPlay, CtrlOnTheGroundStartsAJumpThatTopsAtMinus465AndCostsTwenty) {
    press("LCtrl");
    frame();  // hopOffset is 0: the jump starts, the jump sound plays
    release("LCtrl");
    EXPECT_TRUE(s.player.jumping);
    ASSERT_GE(effects().size(), 1u);
    EXPECT_EQ(effects()[0].sample, 2);
    EXPECT_GE(effects()[0].frequencyValue, 400);
    EXPECT_LT(effects()[0].frequencyValue, 440);
    // The frame above was tick 1. Each match overwrites top, so it keeps the later of the two
    // ticks at the peak.
    int ticks = 1, top = 0;
    while (s.player.jumping && ticks < 100) {
        frame();
        ++ticks;
        if (s.player.jumpHeight == -465) top = ticks;
    }
    EXPECT_EQ(top, 31);  // the height reads -465 after ticks 30 and 31 of the jump
    EXPECT_EQ(ticks, 62);
    EXPECT_EQ(s.score, -20);
    EXPECT_EQ(s.player.hopOffset, 0);
    EXPECT_EQ(s.player.hopVelocity, -30);
}

// Falling one tick at a time, the jump reads -30 after tick 60, 0 after tick 61 and lands on tick
// 62, so a single frame shows a height close enough to the ground to hit.
TEST_F(LevelPlay, LandingWindowIsExactlyOneFramePerJumpAtOneTickAFrame) {
    s.targets[1] = {150 * 4, 1, false, 3};
    s.level = 3;
    s.targets[1].speed = 1;
    press("LCtrl");
    frame();
    release("LCtrl");
    int hitFrames = 0;
    for (int i = 0; i < 70; ++i) {
        s.targets[1].x = 150 * 4;  // keep it under the player
        std::int16_t before = s.targets[1].hitsNeeded;
        frame();
        if (s.targets[1].hitsNeeded != before) {
            ++hitFrames;
            EXPECT_EQ(s.player.jumpHeight, 0) << "the hit comes when the height is back at 0";
        }
    }
    EXPECT_EQ(hitFrames, 1);
    EXPECT_EQ(s.targets[1].hitsNeeded, 2);
    EXPECT_FALSE(s.targets[1].done);
}

TEST_F(LevelPlay, FinishingATargetPaysOneHundredFiftyAndShowsTheLandedFace) {
    s.targets[1] = {150 * 4, 1, false, 1};
    s.player.jumping = true;
    s.player.jumpHeight = -20;
    s.player.jumpVelocity = 5;  // falling: next tick at -15, not yet inside the window
    frame();
    EXPECT_EQ(s.targets[1].hitsNeeded, 1);
    // The first frame moved the target, so it is put back under the player.
    s.targets[1].x = 150 * 4;
    frame();  // -15 + 6 = -9: inside
    EXPECT_TRUE(s.targets[1].done);
    EXPECT_EQ(s.score, 150);
    EXPECT_EQ(s.player.landingTimer, 59);
    EXPECT_EQ(s.player.tile, game::tile::Landed);
    ASSERT_EQ(effects().size(), 2u);
    EXPECT_EQ(effects()[0].sample, 14);
    EXPECT_EQ(effects()[1].sample, 12);
    EXPECT_EQ(effects()[1].volumeValue, (60 - 3) * 1024);
}

// Every way the score changes in a frame, from just inside either end of its
// 16-bit range: the change stops at the end instead of wrapping round.
TEST_F(LevelPlay, EveryScoreChangeStopsAtTheEndsOfTheSixteenBitRange) {
    enum Event { Hop, Jump, TargetDone, FlyerTouch };
    // Sums that meet a limit exactly stand beside sums that pass it: a hop at difficulty 3 costs
    // 30, so -32738 ends at -32768 uncut, while -32760 would reach -32790 and must stop.
    struct Case {
        const char* name;
        Event event;
        std::int16_t difficulty, before, after;
    } cases[] = {
        {"hop lands", Hop, 3, -32760, -32768},
        {"hop lands at the floor", Hop, 1, -32768, -32768},
        {"hop lands in range", Hop, 3, -32738, -32768},
        {"hop lands well inside", Hop, 2, -100, -120},
        {"jump lands", Jump, 3, -32740, -32768},
        {"jump lands at the floor", Jump, 2, -32768, -32768},
        {"target done", TargetDone, 1, 32700, 32767},
        {"target done at the ceiling", TargetDone, 1, 32767, 32767},
        {"target done in range", TargetDone, 1, 32617, 32767},
        {"target done well inside", TargetDone, 1, 100, 250},
        {"flyer touches", FlyerTouch, 3, -32700, -32768},
        {"flyer touches at the floor", FlyerTouch, 1, -32768, -32768},
    };
    for (const Case& c : cases) {
        freshPlayState();
        s.difficulty = c.difficulty;
        s.score = c.before;
        game::Player& p = s.player;
        switch (c.event) {
            case Hop: p.hopOffset = -1, p.hopVelocity = 5; break;  // lands this tick
            case Jump: p.jumping = true, p.jumpHeight = 30, p.jumpVelocity = 5; break;
            case TargetDone:
                p.jumping = true, p.jumpHeight = -10, p.jumpVelocity = 2;  // inside the landing window
                s.targets[1] = {150 * 4, 0, false, 1};
                break;
            case FlyerTouch:
                // The tick takes the height to -401, which lowers the scene by 401 / 16 = 25 rows;
                // the flyer's 20 rows then start at 55 and take in the player's 60.
                p.jumping = true, p.jumpHeight = -400, p.jumpVelocity = -1;  // high up: py = 160 - 100 = 60
                p.hopOffset = -800;
                s.skyFlyer = {true, 140, 1, 0, 30, false};  // fy = 30 + 25
                break;
        }
        frame(1);
        EXPECT_EQ(s.score, c.after) << c.name;
    }
}

TEST_F(LevelPlay, ProgressIsOneBeforeTheFirstHitThenHitsOverNeeded) {
    s.difficulty = 1;  // 5 targets
    s.level = 4;
    // A target needs as many landings as the level's number, and difficulty + 4 targets count.
    for (int i = 1; i <= 5; ++i) s.targets[i].hitsNeeded = 4;
    EXPECT_EQ(game::progressPercent(s), 1);
    s.targets[1].hitsNeeded = 3;  // 1 of 20 landings
    EXPECT_EQ(game::progressPercent(s), 5);
    for (int i = 1; i <= 5; ++i) s.targets[i].hitsNeeded = 0;
    EXPECT_EQ(game::progressPercent(s), 100);
    s.level = 3;
    s.difficulty = 3;  // 7 targets, 21 landings
    for (int i = 1; i <= 7; ++i) s.targets[i].hitsNeeded = 3;
    s.targets[2].hitsNeeded = 2;
    EXPECT_EQ(game::progressPercent(s), 4);  // 100 / 21, truncated
}

TEST_F(LevelPlay, LevelEndsAfterTheFortySecondFrameWithAllDone) {
    for (int i = 1; i <= 5; ++i) s.targets[i].done = true;
    s.countdown = 43;
    int frames = 0;
    while (!frame() && frames < 100) ++frames;
    // The loop counts the frames that returned false, so the one that ended the level is added.
    EXPECT_EQ(frames + 1, 42);
}

TEST_F(LevelPlay, EscEndsTheLevelAtTheEndOfItsFrame) {
    press("Esc");
    EXPECT_TRUE(frame());
    EXPECT_TRUE(s.quitRequested);
}

TEST_F(LevelPlay, ShiftFlagCombinations) {
    // 29h: Num Lock on, Alt and right Shift held: the level ends.
    press("NumLock");
    // Num Lock is a toggle and outlasts its release, while Alt and Shift count as long as they are
    // held: 20h + 08h + 01h = 29h. Ctrl adds 04h.
    release("NumLock");
    press("LAlt");
    press("RShift");
    EXPECT_EQ(platform::keyboard::readShiftFlags(), 0x29);
    EXPECT_TRUE(frame());
    EXPECT_FALSE(s.quitRequested);
    // 2Dh (Ctrl too) does not end it.
    press("LCtrl");
    EXPECT_FALSE(frame());
}

TEST_F(LevelPlay, InsertCapsAltCancelsAJumpStartedOnTheGround) {
    press("Insert");
    release("Insert");
    press("CapsLock");
    release("CapsLock");
    press("LAlt");
    // Insert (80h) and Caps Lock (40h) are toggles, Alt (08h) is held. Without this check a wrong
    // flag byte could pass unseen, since no jump would start then either.
    ASSERT_EQ(platform::keyboard::readShiftFlags(), 0xC8);
    frame();
    EXPECT_FALSE(s.player.jumping);
    EXPECT_FALSE(s.player.jumpCancel);
    // C8h has no Ctrl: it never starts a jump, and a hop goes on as usual.
    EXPECT_LT(s.player.hopOffset, 0);
}

TEST_F(LevelPlay, HeldRightKeepsTheDirectionAndBouncesAtTheEdge) {
    s.player.x = 288;
    press("Right");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(s.player.x, 290);
    // Right is still held, but its code no longer stands at the port, so nothing sets the
    // direction back after the turn at the edge. Ctrl is up again before the frame.
    press("LCtrl");  // the port now shows Ctrl's code
    release("LCtrl");
    frame();
    EXPECT_EQ(s.player.x, 289) << "turned at 290 and now runs left by itself";
    EXPECT_EQ(s.player.direction, -1);
}

TEST_F(LevelPlay, FrameWithNoTicksMovesNothingButStillDraws) {
    s.player.x = 100;
    s.player.direction = 1;
    // A 3 that survives marks a pixel the frame did not draw.
    std::fill_n(graphics::WorkBuffer, 64000, 3);
    frame(0);
    EXPECT_EQ(s.player.x, 100);
    EXPECT_EQ(graphics::WorkBuffer[0], 0) << "status band cleared";
    EXPECT_NE(graphics::WorkBuffer[320 * 60 + 160], 3) << "background copied";
}

}  // namespace
