// A level ready to play frame by frame: a fresh PlayState, a WorkBuffer,
// and one frame-clock tick handed to every frame unless a test says otherwise.
#pragma once

#include <vector>

#include "game/level_play.h"
#include "game/play_state.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "platform/keyboard.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "sound/effect_listener.h"
#include "sound/sound_effects.h"
#include "tests/support/machine_fixture.h"

class GameTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        graphics::WorkBuffer = graphics::allocateSurface();
        freshPlayState();
        sound::effectState.masterVolume = 15;  // as start-up sets it
        effects().clear();
        sound::setEffectListener([](const sound::EffectCall& c) { effects().push_back(c); });
    }
    void TearDown() override {
        sound::setEffectListener(nullptr);
        graphics::freeSurface(graphics::WorkBuffer);
        MachineTest::TearDown();
    }

    static std::vector<sound::EffectCall>& effects() {
        static std::vector<sound::EffectCall> calls;
        return calls;
    }

    // Level 1 at difficulty 1, the player on the ground, every target far off.
    void freshPlayState() {
        s = game::PlayState{};
        s.difficulty = 1;
        s.level = 1;
        s.player.hopOffset = 0;
        for (int i = 1; i <= game::kMaxTargets; ++i) s.targets[i] = {4000, 1, false, 1};  // far off, walking
        services::randomState.seed = 12345;
    }

    // One frame with `ticks` frame-clock ticks behind it.
    bool frame(std::uint16_t ticks = 1) {
        services::frameClock.frameTicks = ticks;
        return game::playFrame(s);
    }

    void press(const char* key);
    void release(const char* key);

    game::PlayState s;
};
