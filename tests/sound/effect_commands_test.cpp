/*
 * Checks how effects change pitch, volume, pan and song position by playing small modules one tick
 * at a time. A test puts cells into m, start() writes, loads and starts that module, and ticks()
 * or a direct playerTick() moves the song on. Results are read from the shared modPlayer and
 * modModule and from the emulated card, where channel 0 sounds on voice 1. A row lasts 6 ticks
 * unless a cell changes the speed. Tests that load repeatedly build a new ModFile and call
 * freeModule() first, because cells and loaded patterns outlast a case.
 */
#include "sound/effect_commands.h"

#include "platform/dos.h"
#include "platform/gus.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/tables.h"
#include "tests/sound/card_fixture.h"
#include "tests/sound/mod_file.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace sound;

// Plays a hand-built module tick by tick, without the timer.
class EffectTest : public CardFixture {
protected:
    // Sample 1 is 64 words looped from end to end, so its voice does not run out during a test.
    // Its volume of 40 leaves room for a slide either way before it meets 0 or 64.
    void SetUp() override {
        CardFixture::SetUp();
        m.song({0, 1}, 2);
        m.sample(1, 64, 0, 64, 40);
    }
    // Cells must be in m before this call, since the module is written and loaded here; a cell
    // added later is not heard.
    void start() {
        dir.write("e.mod", m.file(2));
        initPlayer();
        ASSERT_EQ(loadModule("e.mod", false), 0);
        modPlayer.musicVolume = 15;
        startMusic();
        // startMusic() puts the player on the timer interrupt. Handing the vector back to the
        // system clock leaves the test's own calls as the source of ticks, even when host time
        // advances.
        platform::timer::setInterruptVector(platform::timer::kTimerVector, platform::timer::systemClockHandler);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) playerTick();
    }
    ChannelState& channel(int c) { return modPlayer.channels[c]; }
    ModFile m;
};

// The values fit 1,193,182 / (tempo * 2 / 5) with both divisions truncated. Tempos 125 to 127 all
// give 50 ticks a second and 23863; 128 gives 51 and 23395.
TEST(TempoRule, DivisorsForTempos) {
    struct Case {
        std::uint8_t tempo;
        std::uint16_t divisor;
    } cases[] = {{125, 23863}, {126, 23863}, {127, 23863}, {128, 23395}, {150, 19886}, {255, 11697}, {50, 59659}};
    for (const auto& c : cases) EXPECT_EQ(tempoDivisor(c.tempo), c.divisor) << int(c.tempo);
}

// A cycle has 64 positions, so position 40 mirrors position 8. Waveform 3 falls back to the sine.
// The ramp climbs from -63 to 63, and the square is negative in the first half, where the sine is
// positive.
TEST(VibratoTable, SineRampAndSquare) {
    const int sine[19] = {0, 6, 12, 19, 24, 30, 36, 41, 45, 49, 53, 56, 59, 61, 63, 64, 64, 64, 63};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(vibratoValue(0, i), sine[i]) << i;
    EXPECT_EQ(vibratoValue(0, 40), -vibratoValue(0, 8));
    EXPECT_EQ(vibratoValue(3, 5), vibratoValue(0, 5));
    EXPECT_EQ(vibratoValue(1, 0), -63);
    EXPECT_EQ(vibratoValue(1, 63), 63);
    EXPECT_EQ(vibratoValue(2, 31), -64);
    EXPECT_EQ(vibratoValue(2, 32), 64);
}

// Five of the six ticks slide: 0x04 gives 40 - 5 * 4 = 20 and 0x30 gives 40 + 5 * 3 = 55. With
// both digits set, as in 0x34, the low one wins and the volume falls.
TEST_F(EffectTest, VolumeSlidesActFromTheSecondTickAndStopAtTheEnds) {
    struct Case {
        std::uint8_t param;
        int after;  // volume after one row of 6 ticks, from the sample's 40
    } cases[] = {{0x04, 20}, {0x30, 55}, {0x34, 20}, {0x0F, 0}, {0xF0, 64}};
    for (const auto& c : cases) {
        m = ModFile();
        m.song({0, 1}, 2);
        m.sample(1, 64, 0, 64, 40);
        m.cell(0, 0, 0, 428, 1, 0xA, c.param);
        freeModule();
        start();
        ticks(1);
        EXPECT_EQ(channel(0).volume, 40) << std::hex << int(c.param) << ": nothing on the first tick";
        ticks(5);
        EXPECT_EQ(channel(0).volume, c.after) << std::hex << int(c.param);
        EXPECT_EQ(channel(0).levelMeter, c.after);
    }
}

// Five slides of 100 would take 856 to 1356, and five of 50 would take 113 below zero, so channels
// 1 and 2 show the clamps while channel 0 shows the plain step.
TEST_F(EffectTest, PortamentosStepByTheParameterAndStopAtTheLimits) {
    m.cell(0, 0, 0, 428, 1, 0x1, 10);  // up: lower periods
    m.cell(0, 0, 1, 856, 1, 0x2, 100);  // down, capped at 1000
    m.cell(0, 0, 2, 113, 1, 0x1, 50);  // floor at 20
    start();
    ticks(6);
    EXPECT_EQ(channel(0).period, 428 - 5 * 10);
    EXPECT_EQ(channel(1).period, 1000);
    EXPECT_EQ(channel(2).period, 20);
}

// The note in row 1 is a target and does not replace the period at once. Five steps of 4 reach
// 408; row 2 needs just one more, and its remaining ticks must not overshoot 404.
TEST_F(EffectTest, TonePortamentoSlidesToTheNoteAndRemembersItsSpeed) {
    m.cell(0, 0, 0, 428, 1);
    m.cell(0, 1, 0, 404, 0, 0x3, 4);  // toward 404 at 4 a tick
    m.cell(0, 2, 0, 0, 0, 0x3, 0);  // 300: the same speed
    start();
    ticks(6);
    ticks(6);
    EXPECT_EQ(channel(0).period, 428 - 20);
    ticks(6);
    EXPECT_EQ(channel(0).period, 404) << "stops at the target";
}

// A parameter of 0x21 sets the tempo while 3 sets the speed, and both already hold in the row that
// carries them. With 3 ticks a row, the fourth tick opens row 1 and the seventh opens row 2. The
// break's parameter is read as two decimal digits, so 0x12 means row 12, not 18.
TEST_F(EffectTest, SpeedTempoJumpsAndBreaks) {
    m.cell(0, 0, 0, 0, 0, 0xF, 0x21);  // tempo 33 -> raised to 50
    m.cell(0, 0, 1, 0, 0, 0xF, 3);  // speed 3
    m.cell(0, 2, 0, 0, 0, 0xD, 0x12);  // break to row 12 of the next position
    start();
    ticks(1);
    EXPECT_EQ(modPlayer.tempo, 50);
    EXPECT_EQ(modPlayer.timerDivisor, 59659);
    EXPECT_EQ(modPlayer.speed, 3);
    ticks(3);
    EXPECT_EQ(modPlayer.songRow, 1);
    ticks(3);
    EXPECT_EQ(modPlayer.songPosition, 0);
    EXPECT_EQ(modPlayer.songRow, 2);
    ticks(1);
    EXPECT_EQ(modPlayer.songPosition, 1) << "the break's target shows from the row's second tick";
    EXPECT_EQ(modPlayer.songRow, 12);
    ticks(2);
    EXPECT_EQ(modPlayer.songPosition, 1);
    EXPECT_EQ(modPlayer.songRow, 12) << "the target row is the next one played";
}

// Bxx names a position of the song, whatever the number of patterns; one
// at or past the song's end starts the song again.
TEST_F(EffectTest, PositionJumpsGoToPositionsOfTheSong) {
    struct Case {
        std::uint8_t target;
        int position;
    } cases[] = {{5, 5}, {0x14, 20}, {23, 23}, {24, 0}, {0x7F, 0}, {0xFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.target));
        m = ModFile();
        m.song({}, 24);
        // With more positions than patterns, a limit taken from the pattern count would wrongly
        // refuse positions 20 and 23.
        for (int i = 0; i < 24; ++i) m.bytes[952 + i] = static_cast<char>(i % 20);  // 24 positions, 20 patterns
        m.cell(0, 1, 2, 0, 0, 0xB, c.target);
        dir.write("e.mod", m.file(20));
        freeModule();
        initPlayer();
        ASSERT_EQ(loadModule("e.mod", false), 0);
        startMusic();
        platform::timer::setInterruptVector(platform::timer::kTimerVector, platform::timer::systemClockHandler);
        // Six ticks play row 0 and two more enter the jump row. The next five finish that row and
        // play the first tick of the target.
        ticks(6 + 2);
        EXPECT_EQ(int(modPlayer.songPosition), c.position) << "from the jump row's second tick";
        EXPECT_EQ(int(modPlayer.songRow), 0);
        ticks(5);
        EXPECT_EQ(int(modPlayer.songPosition), c.position);
        EXPECT_EQ(int(modPlayer.songRow), 0) << "the target row is the next one played";
        // Positions 0 and 20 both play pattern 0, whose row 1 jumps again. The check therefore
        // falls on that row's first tick, before the new jump shows.
        ticks(6);
        EXPECT_EQ(int(modPlayer.songRow), 1);
    }
}

// At the usual speed 20 ticks would reach row 3, so staying on row 0 shows that the song stands
// still.
TEST_F(EffectTest, SpeedZeroStopsTheSong) {
    m.cell(0, 0, 0, 0, 0, 0xF, 0);
    start();
    ticks(20);
    EXPECT_EQ(modPlayer.songRow, 0);
    EXPECT_EQ(modPlayer.speed, 0);
}

}  // namespace

namespace {

using namespace sound;

// Per-tick behaviour of single cells, libxmp-style: the channel's period and
// volume and the pitch written to the card after each tick of the row.
class TickTable : public EffectTest {
protected:
    struct Step {
        std::uint16_t period;  // the channel's period
        std::uint8_t volume;  // the channel's volume
        std::uint16_t written;  // the voice's frequency value on the card
    };
    // Records one Step after each tick, so index 0 is the row's first tick. It loads without
    // freeing, so a test that calls it again must call freeModule() before.
    std::vector<Step> run(std::uint16_t period, std::uint8_t effect, std::uint8_t param, int rows = 1) {
        m.cell(0, 0, 0, period, 1, effect, param);
        start();
        std::vector<Step> steps;
        for (int t = 0; t < 6 * rows; ++t) {
            playerTick();
            steps.push_back({channel(0).period, channel(0).volume, platform::gus::gusState.voices[1].frequency});
        }
        return steps;
    }
    static std::uint16_t f(int period) { return FrequencyTable[period]; }
};

// The digits of 0x47 are semitones above the note, and the tick number modulo 3 picks the base,
// the first or the second. Index 12 in the period table is 428.
TEST_F(TickTable, ArpeggioCyclesThroughTheThreeNotes) {
    auto s = run(428, 0x0, 0x47);  // C-2, +4, +7 semitones
    const std::uint16_t base = f(428), third = f(PeriodTable[0][12 + 4]), fifth = f(PeriodTable[0][12 + 7]);
    std::uint16_t expected[6] = {base, third, fifth, base, third, fifth};
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(s[t].written, expected[t]) << "tick " << t;
        EXPECT_EQ(s[t].period, 428) << "the period itself stays";
    }
}

TEST_F(TickTable, VibratoWobblesThePitchNotThePeriod) {
    auto s = run(428, 0x4, 0x4F);  // speed 4, depth 15
    // Positions 0, 4, 8, ...: sine 0, 24, 45, 59, 64, 59 times 15 / 64.
    const int deltas[6] = {0, 24 * 15 / 64, 45 * 15 / 64, 59 * 15 / 64, 64 * 15 / 64, 59 * 15 / 64};
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(s[t].period, 428);
        EXPECT_EQ(s[t].written, f(428 + deltas[t])) << "tick " << t;
    }
}

// The first digit picks the command and the second the amount: 0x13 lowers the period by 3 and
// 0xB9 the volume by 9. Comparing all six ticks catches a slide that comes late or repeats.
TEST_F(TickTable, FineSlidesAndFineVolumeActOnceOnTheRow) {
    struct Case {
        std::uint8_t param;
        std::uint16_t period;
        std::uint8_t volume;
    } cases[] = {{0x13, 425, 40}, {0x25, 433, 40}, {0xA7, 428, 47}, {0xB9, 428, 31}, {0xAF, 428, 55}};
    for (const auto& c : cases) {
        m = ModFile();
        m.song({0, 1}, 2);
        m.sample(1, 64, 0, 64, 40);
        freeModule();
        auto s = run(428, 0xE, c.param);
        for (const Step& step : s) {
            EXPECT_EQ(step.period, c.period) << std::hex << int(c.param);
            EXPECT_EQ(step.volume, c.volume) << std::hex << int(c.param);
        }
    }
}

// The checks come after the whole row, so the silence must also last through the ticks that follow
// the cut.
TEST_F(TickTable, NoteCutSilencesTheVoiceOnItsTick) {
    run(428, 0xE, 0xC2);
    // E.g. ECy: the volume written to the card drops to 0 on tick y; the channel keeps its volume.
    EXPECT_EQ(platform::gus::gusState.voices[1].volume, 0);
    EXPECT_EQ(channel(0).volume, 40);
}

// This steps by hand instead of using run(), because the voice's stop bit has to be seen between
// ticks. Ticks 0 to 2 must leave the voice stopped.
TEST_F(TickTable, NoteDelayStartsTheNoteOnTickY) {
    m.cell(0, 0, 0, 428, 1, 0xE, 0xD3);
    start();
    for (int t = 0; t < 3; ++t) {
        playerTick();
        EXPECT_TRUE(platform::gus::gusState.voices[1].control & platform::gus::control::Stop) << "tick " << t;
    }
    playerTick();
    EXPECT_FALSE(platform::gus::gusState.voices[1].control & platform::gus::control::Stop) << "started on tick 3";
}

// Six slides here, against five for the plain volume slide: 0x03 ends at 22, where five steps
// would end at 25.
TEST_F(TickTable, VolumeSlideCombinationsSlideOnEveryTick) {
    struct Case {
        std::uint8_t effect, param;
        int volume;  // after one row
    } cases[] = {// 5xy and 6xy have no delay: they slide on all six ticks, the first included.
                 {0x5, 0x03, 40 - 6 * 3},
                 {0x5, 0x20, 40 + 6 * 2},
                 {0x6, 0x02, 40 - 6 * 2},
                 {0x6, 0x30, 40 + 6 * 3}};
    for (const auto& c : cases) {
        m = ModFile();
        m.song({0, 1}, 2);
        m.sample(1, 64, 0, 64, 40);
        freeModule();
        auto s = run(428, c.effect, c.param);
        EXPECT_EQ(s.back().volume, c.volume) << int(c.effect) << "/" << std::hex << int(c.param);
    }
}

}  // namespace

namespace {

using namespace sound;

class RowCommands : public EffectTest {};

// Row commands act on the first tick, so each check runs one tick into its row and the next call
// plays the other five. Rows 1 to 3 name no sample and act on the one from row 0.
TEST_F(RowCommands, PanFinetuneAndSampleOffsetOnTheRow) {
    m.cell(0, 0, 0, 428, 1);
    m.cell(0, 1, 0, 0, 0, 0xE, 0x8C);  // pan 12
    m.cell(0, 2, 0, 0, 0, 0xE, 0x53);  // finetune 3 for sample 1
    m.cell(0, 3, 0, 0, 0, 0x9, 0x01);  // no note: the playing note jumps to offset 256
    m.cell(0, 4, 0, 428, 1);  // C-2 again, now through finetune 3
    start();
    ticks(6);
    ticks(1);
    EXPECT_EQ(channel(0).pan, 12);
    EXPECT_EQ(platform::gus::gusState.voices[1].pan, 12);
    ticks(5 + 1);
    EXPECT_EQ(modModule.samples[1].finetune, 3);
    ticks(5 + 1);
    // Shifting out the ten fraction bits leaves a byte address in card memory. The window of 8
    // bytes allows for a voice that has already moved a little.
    std::uint64_t at = platform::gus::gusState.voices[1].position >> 10;
    EXPECT_GE(at, modModule.samples[1].cardAddress + 256u);
    EXPECT_LT(at, modModule.samples[1].cardAddress + 256u + 8);
    ticks(5 + 1);
    EXPECT_EQ(channel(0).period, PeriodTable[3][12]);
}

TEST_F(RowCommands, RetriggerRestartsTheSampleEveryYTicks) {
    m.cell(0, 0, 0, 428, 1, 0xE, 0x93);
    start();
    std::vector<int> restarts;
    std::uint64_t last = 0;
    for (int t = 0; t < 6; ++t) {
        playerTick();
        std::uint64_t at = platform::gus::gusState.voices[1].position >> 10;
        // A restart shows as the voice standing 2 bytes into the sample when it stood elsewhere
        // before the tick. Tick 0 is left out because the note itself starts there.
        if (t > 0 && at == modModule.samples[1].cardAddress + 2 && last != at) restarts.push_back(t);
        last = at;
        host().advanceTo(now() + platform::kTimePerSecond / 50);  // let the voice move on between ticks
        // Read again after time has passed, so the next tick is compared with where the voice had
        // got to.
        last = platform::gus::gusState.voices[1].position >> 10;
    }
    EXPECT_EQ(restarts, (std::vector<int>{2, 5})) << "ticks y - 1 and 2y - 1";
}

}  // namespace
