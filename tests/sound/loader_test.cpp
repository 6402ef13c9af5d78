#include "sound/module.h"

#include "platform/dos.h"
#include "platform/gus.h"
#include "sound/gus_card.h"
#include "sound/player.h"
#include "sound/tables.h"
#include "tests/sound/card_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/sound/mod_file.h"

namespace {

using namespace sound;

class LoaderTest : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        initPlayer();
    }
    std::uint16_t load(const std::string& bytes) {
        dir.write("t.mod", bytes);
        freeModule();
        initPlayer();
        return loadModule("T.MOD", false);
    }
};

TEST_F(LoaderTest, ResultCodesForTheirCauses) {
    ModFile good;
    good.song({0}, 1);
    ModFile twelve("12CH");
    ModFile badOrder;
    badOrder.song({0, 0, 0}, 1);
    badOrder.bytes[952 + 100] = static_cast<char>(128);  // beyond the song length still counts
    struct Case {
        std::string bytes;
        std::uint16_t code;
    } cases[] = {{good.file(1), 0},
                 {good.file(1).substr(0, 1083), 2},
                 {std::string(), 2},
                 {twelve.file(1), 1},
                 {badOrder.file(1), 2}};
    for (const auto& c : cases) EXPECT_EQ(load(c.bytes), c.code);
    EXPECT_EQ(loadModule("missing.mod", false), 2);
}

TEST_F(LoaderTest, NoHeapForAPatternIsCodeThreeAndReleasesWhatItTook) {
    ModFile m;
    m.song({0, 1, 2}, 3);
    platform::dos::resetHeap(3072 * 2 + 100);
    EXPECT_EQ(load(m.file(3)), 3);
    EXPECT_EQ(platform::dos::freeMemory(), 3072 * 2 + 100);
    EXPECT_EQ(modModule.patternCount, 0);
}

TEST_F(LoaderTest, PatternsAreConvertedWithTheirNoteIndex) {
    ModFile m;
    m.song({0, 0, 0}, 1);
    m.bytes[952 + 5] = 3;  // an order entry beyond the song length still counts
    m.sample(1, 100);
    m.cell(0, 0, 0, 428, 1, 0xC, 0x20);
    m.cell(0, 1, 3, 430, 17, 0xF, 6);  // not in the table: note index 0
    m.cell(0, 63, 2, 856, 31);
    ASSERT_EQ(load(m.file(4)), 0);
    EXPECT_EQ(modModule.patternCount, 4);
    PatternCell a = patternCell(*modModule.patterns[0], 0, 0);
    EXPECT_EQ(a.period, 428);
    EXPECT_EQ(a.noteIndex, 13);
    EXPECT_EQ(a.sample, 1);
    EXPECT_EQ(a.effect, 0xC);
    EXPECT_EQ(a.param, 0x20);
    PatternCell b = patternCell(*modModule.patterns[0], 1, 3);
    EXPECT_EQ(b.noteIndex, 0);
    EXPECT_EQ(b.sample, 17);
    EXPECT_EQ(patternCell(*modModule.patterns[0], 63, 2).noteIndex, 1);
    EXPECT_EQ(patternCell(*modModule.patterns[0], 2, 0).period, 0);
}

TEST_F(LoaderTest, SamplesGoToCardMemoryBehindTwoZeroBytes) {
    ModFile m;
    m.song({0}, 1);
    m.sample(1, 8);           // 16 bytes, no loop
    m.sample(2, 8, 2, 4);     // loop from byte 4, 8 bytes long
    m.sample(3, 8, 0, 1);     // loop length of 1 word: no loop
    m.sample(4, 8, 6, 10);    // loop past the end: cut back to it
    ASSERT_EQ(load(m.file(1)), 0);
    const auto& s = modModule.samples;
    EXPECT_EQ(s[0].cardAddress, 18u);
    EXPECT_EQ(s[1].cardAddress, 20u);
    EXPECT_EQ(s[1].length, 16);
    EXPECT_EQ(peekCardMemory(20), static_cast<std::uint8_t>(1));
    EXPECT_EQ(peekCardMemory(18), 0);
    EXPECT_EQ(peekCardMemory(19), 0);
    EXPECT_EQ(s[2].cardAddress, 20u + 16 + 2);
    EXPECT_EQ(s[2].loopStart, 4);
    EXPECT_EQ(s[2].loopEnd, 12);
    // The byte after a looped sample repeats its loop start.
    EXPECT_EQ(peekCardMemory(s[2].cardAddress + 16), peekCardMemory(s[2].cardAddress + 4));
    EXPECT_EQ(s[3].cardAddress, s[2].cardAddress + 16 + 1 + 2);
    EXPECT_FALSE(s[3].looped());
    EXPECT_EQ(s[4].loopEnd, 16);
}

TEST_F(LoaderTest, FifteenSampleFilesAndTruncatedData) {
    ModFile old("ABCD");
    old.bytes[470] = 1;
    old.bytes[472] = 0;
    std::string file = old.bytes.substr(0, 600) + std::string(1024, '\x11') + std::string(600, '\0');
    ASSERT_EQ(load(file), 0);
    EXPECT_EQ(modModule.sampleCount, 15);
    EXPECT_EQ(modModule.channelCount, 4);
    // A file that ends inside its samples loads; the missing bytes are zero.
    ModFile cut;
    cut.song({0}, 1);
    cut.sample(1, 1000);
    std::string bytes = cut.file(1);
    ASSERT_EQ(load(bytes.substr(0, bytes.size() - 1500)), 0);
    EXPECT_EQ(peekCardMemory(modModule.samples[1].cardAddress + 1999), 0);
}

TEST_F(LoaderTest, SampleThatWouldCrossA256KiBBankStartsAtTheBoundary) {
    ModFile m;
    m.song({0}, 1);
    for (int s = 1; s <= 6; ++s) m.sample(s, 30000);  // 60,000 bytes each
    ASSERT_EQ(load(m.file(1)), 0);
    const auto& s = modModule.samples;
    EXPECT_LT(s[4].cardAddress + s[4].length, 0x40000u);
    EXPECT_EQ(s[5].cardAddress, 0x40000u);
}

TEST_F(LoaderTest, FreeingTwiceReleasesNothingTwice) {
    ModFile m;
    m.song({0, 1}, 2);
    std::int32_t before = platform::dos::freeMemory();
    ASSERT_EQ(load(m.file(2)), 0);
    EXPECT_EQ(platform::dos::freeMemory(), before - 2 * 3072);
    freeModule();
    freeModule();
    EXPECT_EQ(platform::dos::freeMemory(), before);
}

TEST_F(LoaderTest, FirstTickAfterStartPlaysRowZeroOnTheCard) {
    ModFile m;
    m.song({0}, 1);
    m.sample(1, 32, 0, 32, 48);       // a looped sample at volume 48
    m.cell(0, 0, 0, 428, 1);          // C-2 on channel 0
    m.cell(0, 1, 1, 214, 1, 0xC, 20); // row 1, channel 1, volume 20
    ASSERT_EQ(load(m.file(1)), 0);
    modPlayer.musicVolume = 15;
    startMusic();
    host().advanceTo(now() + platform::kTimePerSecond / 50 + platform::kTimePerSecond / 100);
    const auto& voice1 = platform::gus::gusState.voices[1];
    EXPECT_EQ(modPlayer.songRow, 0);
    EXPECT_FALSE(voice1.control & (platform::gus::control::Stop | platform::gus::control::Stopped));
    EXPECT_EQ(voice1.frequency, 194);
    EXPECT_EQ(voice1.volume, 15 * sound::VolumeTable[48]);
    EXPECT_EQ(voice1.pan, 3);
    host().advanceTo(now() + 6 * platform::kTimePerSecond / 50);  // a row is 6 ticks
    EXPECT_EQ(modPlayer.songRow, 1);
    const auto& voice2 = platform::gus::gusState.voices[2];
    EXPECT_EQ(voice2.frequency, 388);
    EXPECT_EQ(voice2.volume, 15 * sound::VolumeTable[20]);
    EXPECT_EQ(voice2.pan, 11);
    stopMusic();
}

}  // namespace
