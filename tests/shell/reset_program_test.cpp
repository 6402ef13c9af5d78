// resetProgram: whatever a run left in the program's variables, they are as
// at program start again, so that no test sees what the one before it did.
#include <gtest/gtest.h>

#include <functional>

#include "game/play_state.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "hiscore/hiscore_screen.h"
#include "hiscore/hiscore_table.h"
#include "intro/intro.h"
#include "intro/landscape.h"
#include "intro/sparks_and_logo.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "shell/program.h"
#include "shell/title_menu.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"
#include "sound/tables.h"
#include "tests/support/machine_fixture.h"

namespace {

std::uint8_t scratch[4];

void tick() {}

struct Case {
    const char* name;
    std::function<void()> dirty;
    std::function<bool()> fresh;
};

const Case kCases[] = {
    {"randomState", [] { services::randomState.seed = 99; }, [] { return services::randomState.seed == 0; }},
    {"frameClock",
     [] {
         services::frameClock.frameTicks = 7;
         services::frameClock.frameDelta = 3;
         services::frameClock.savedTimerVector = tick;
     },
     [] {
         const auto& c = services::frameClock;
         return c.frameTicks == 0 && c.frameDelta == 0 && !c.savedTimerVector;
     }},
    {"surfaces",
     [] {
         graphics::ScreenSurface = scratch;
         graphics::BackBuffer = graphics::WorkBuffer = scratch;
     },
     [] {
         return graphics::ScreenSurface == platform::vga::screenMemory() && !graphics::BackBuffer &&
                !graphics::WorkBuffer;
     }},
    {"palettes", [] { graphics::MenuPalette[5] = graphics::GamePalette[767] = 9; },
     [] { return graphics::MenuPalette == graphics::Palette{} && graphics::GamePalette == graphics::Palette{}; }},
    {"fonts", [] { graphics::Font8x16[1] = graphics::Font8x8[2040] = 0xFF; },
     [] {
         using graphics::Font8x16, graphics::Font8x8;
         return Font8x16 == decltype(Font8x16){} && Font8x8 == decltype(Font8x8){};
     }},
    {"pictures",
     [] {
         graphics::preparePictures();
         graphics::currentBackground = &graphics::NightPicture;
     },
     [] {
         return graphics::TitlePicture.block == graphics::kStoredTitlePicture.block &&
                graphics::DayPicture.block == graphics::kStoredDayPicture.block &&
                graphics::NightPicture.block == graphics::kStoredNightPicture.block &&
                graphics::SpriteSheet.block == graphics::kStoredSpriteSheet.block &&
                graphics::currentBackground == &graphics::DayPicture;
     }},
    {"gusCard", [] { sound::gusCard.cardBasePort = 0x240; }, [] { return sound::gusCard.cardBasePort == 0x200; }},
    {"modModule",
     [] {
         sound::modModule.songLength = 12;
         sound::modModule.patterns[3] = reinterpret_cast<sound::PatternBlock*>(scratch);
     },
     [] {
         const auto& m = sound::modModule;
         return m.songLength == 0 && !m.patterns[3] && m.channelCount == 4;
     }},
    {"modPlayer",
     [] {
         sound::modPlayer.songPosition = 5;
         sound::modPlayer.channels[7].levelMeter = 40;
         sound::modPlayer.playing = true;
         sound::setTickListener(tick);
     },
     [] {
         const auto& p = sound::modPlayer;
         return p.songPosition == 0 && p.channels[7].levelMeter == 0 && !p.playing && p.musicVolume == 14 &&
                p.tempo == 125;
     }},
    {"effectState",
     [] {
         sound::effectState = {15, 8, 1};
     },
     [] {
         const auto& e = sound::effectState;
         return e.masterVolume == 0 && e.effectVoice == 5 && e.altEffectVoice == 3;
     }},
    {"FrequencyTable", [] { sound::FrequencyTable[100] = 1; }, [] { return sound::FrequencyTable[100] == 0; }},
    {"playState", [] { game::playState.score = -500, game::playState.skyFlyer.active = true; },
     [] { return game::playState.score == 0 && !game::playState.skyFlyer.active; }},
    {"introState", [] { intro::introState.introTime = 150; }, [] { return intro::introState.introTime == 0; }},
    {"sparksAndLogo", [] { intro::sparksAndLogo.logo.frames = 80; },
     [] { return intro::sparksAndLogo.logo.frames == 0; }},
    {"landscape", [] { intro::landscape.colourMap = scratch; }, [] { return !intro::landscape.colourMap; }},
    {"hiScoreTable", [] { hiscore::hiScoreTable.entries[0].score = 700; },
     [] { return hiscore::hiScoreTable.entries[0].score == 0; }},
    {"hiScoreUpdate", [] { hiscore::hiScoreUpdate.rank = 3; }, [] { return hiscore::hiScoreUpdate.rank == 0; }},
    {"hiScoreScreen", [] { hiscore::hiScoreScreen.offset = 30; }, [] { return hiscore::hiScoreScreen.offset == 10; }},
    {"titleMenu", [] { shell::titleMenu.baseAngle = 200; }, [] { return shell::titleMenu.baseAngle == 0; }},
    {"programState", [] { shell::programState.firstMenuVisit = true; },
     [] { return !shell::programState.firstMenuVisit; }},
};

class ResetProgram : public MachineTest {};

TEST_F(ResetProgram, PutsEveryProgramWideVariableBackAsAtStart) {
    for (const Case& c : kCases) {
        c.dirty();
        EXPECT_FALSE(c.fresh()) << c.name << ": the case changes nothing";
    }
    shell::resetProgram();
    for (const Case& c : kCases) EXPECT_TRUE(c.fresh()) << c.name;
}

// A refused module is said once a run: a new run says it again.
TEST_F(ResetProgram, ANewRunSaysARefusedModuleAgain) {
    TempDir dir;
    dir.write("bad.mod", std::string(1084, '\0').replace(1080, 4, "12CH"));
    platform::dos::setWorkingDirectory(dir.path());
    auto refusalSaid = [] {
        testing::internal::CaptureStderr();
        sound::loadModule("bad.mod", true);
        return !testing::internal::GetCapturedStderr().empty();
    };
    EXPECT_TRUE(refusalSaid());
    EXPECT_FALSE(refusalSaid());
    shell::resetProgram();
    EXPECT_TRUE(refusalSaid());
}

}  // namespace
