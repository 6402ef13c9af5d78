/*
 * Checks what loading a MOD file leaves behind: the return code and error text, the tables in
 * modModule, the free DOS heap and the sample bytes in card memory. A test describes a module with
 * ModFile, and load() writes it to disk, releases the module before it, resets the player and
 * loads the new one. modModule, modPlayer, the heap and the card are shared, so a load has to
 * follow freeModule() and initPlayer(). Some tests also start the music and advance the host's
 * clock, which runs the player from its timer.
 */
#include "sound/module.h"

#include "platform/dos.h"
#include "platform/gus.h"
#include "sound/gus_card.h"
#include "sound/player.h"
#include "sound/sound_effects.h"
#include "sound/tables.h"
#include "tests/sound/card_fixture.h"
#include "tests/sound/mod_file.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace sound;

class LoaderTest : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        initPlayer();
    }
    // Returns loadModule's code, 0 for success. The file is written in lower case and opened in
    // upper case, so each load also relies on names matching without regard to case.
    std::uint16_t load(const std::string& bytes) {
        dir.write("t.mod", bytes);
        freeModule();
        initPlayer();
        return loadModule("T.MOD", false);
    }
};

// Every refusal, each after a module that loaded and played: its code and
// words, an empty module left behind, and two seconds of play (an effect
// too) that start no voice and read nothing past the player's records.
TEST_F(LoaderTest, EveryRefusalLeavesAnEmptyModuleThatPlaysNothing) {
    ModFile good;
    good.song({0, 1}, 2);
    good.sample(1, 64, 0, 64);
    good.sample(2, 300);
    good.cell(0, 0, 0, 428, 1);
    good.cell(1, 0, 3, 214, 2, 0xA, 0x01);
    // Rows stay 4 channels wide under each tag, so these modules differ in nothing but the tag.
    auto tagged = [](const char* tag) {
        ModFile m(tag);
        m.song({0}, 1);
        m.sample(1, 64, 0, 64);
        m.cell(0, 0, 0, 428, 1, 0x4, 0x46);
        return m.file(1);
    };
    ModFile badOrder;
    badOrder.song({0, 0, 0}, 1);
    badOrder.bytes[952 + 100] = static_cast<char>(131);  // beyond the song length still counts
    ModFile big;
    big.song({0}, 1);
    big.bytes[952 + 40] = 19;  // 20 patterns, cut: they would read as zeros
    struct Case {
        const char* what;
        std::string bytes;  // "-": no file, "/": a folder in its place
        // In this table 1 is a channel count or layout that is not played, 2 a file that cannot be
        // read or is no MOD file, and 3 too little memory.
        std::uint16_t code;
        const char* words;
    } cases[] = {
        {"missing", "-", 2, "no such file"},
        {"a folder", "/", 2, "cannot be read (a folder, or no permission to read it)"},
        {"empty", "", 2, "not a MOD file: 0 bytes, shorter than a MOD header of 1,084"},
        {"one byte short", good.file(2).substr(0, 1083), 2,
         "not a MOD file: 1,083 bytes, shorter than a MOD header of 1,084"},
        {"12CH", tagged("12CH"), 1, "a 12-channel module: at most 8 channels are played"},
        {"16CH", tagged("16CH"), 1, "a 16-channel module: at most 8 channels are played"},
        {"32CH", tagged("32CH"), 1, "a 32-channel module: at most 8 channels are played"},
        {"10CN", tagged("10CN"), 1, "a 10-channel module: at most 8 channels are played"},
        {"9CHN", tagged("9CHN"), 1, "a 9-channel module: at most 8 channels are played"},
        {"5CHN", tagged("5CHN"), 1, "a 5-channel module: only 4, 6 or 8 channels are played"},
        {"FLT8", tagged("FLT8"), 1,
         "an 8-channel module of another tracker (\"FLT8\"): its patterns are stored as pairs of 4 channels, a layout "
         "not played"},
        {"order entry", badOrder.file(1), 2, "not a MOD file: an order entry is 131, above 127"},
        {"no heap", big.bytes, 3, "not enough memory for its patterns (20 of 3,072 bytes each)"},
    };
    // Room for the good module's two patterns, 6,144 bytes, but far from the 61,440 that 20
    // patterns need.
    constexpr std::size_t kHeap = 3072 * 3 + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder case leaves a directory under this name, and load() could not write its file
        // over it.
        std::filesystem::remove_all(dir / "t.mod");
        platform::dos::resetHeap(kHeap);
        ASSERT_EQ(load(good.file(2)), 0);
        EXPECT_EQ(loadErrorText(), "");
        modPlayer.musicVolume = 15;
        startMusic();
        host().advanceTo(now() + platform::kTimePerSecond / 2);
        stopMusic();
        freeModule();
        std::filesystem::remove(dir / "t.mod");
        if (c.bytes == "/")
            std::filesystem::create_directory(dir / "t.mod");
        else if (c.bytes != "-")
            dir.write("t.mod", c.bytes);
        // Calls the loader directly, since load() would write a file over the missing one or the
        // folder just set up.
        initPlayer();
        EXPECT_EQ(loadModule("T.MOD", false), c.code);
        EXPECT_EQ(loadErrorText(), c.words);
        // The good module was freed before, so a shortfall here can come only from blocks the
        // refused load kept.
        EXPECT_EQ(platform::dos::freeMemory(), static_cast<std::int32_t>(kHeap)) << "every block given back";
        const ModModule& m = modModule;
        EXPECT_EQ(m.channelCount, 0);
        EXPECT_EQ(m.songLength, 0);
        EXPECT_EQ(m.patternCount, 0);
        for (const ModSample& s : m.samples) EXPECT_EQ(s.length, 0);
        for (std::uint8_t o : m.orderTable) EXPECT_EQ(o, 0);
        startMusic();
        host().advanceTo(now() + 2 * platform::kTimePerSecond);
        // Voices 1 to 8 serve the largest channel count that is played. They must be stopped
        // although the module before may have left them sounding.
        for (int voice = 1; voice <= 8; ++voice)
            EXPECT_TRUE(platform::gus::gusState.voices[voice].control & platform::gus::control::Stopped) << voice;
        playEffect(1, 400, 60);  // an empty slot: starts and ends at once
        host().advanceTo(now() + platform::kTimePerSecond / 10);
        EXPECT_TRUE(platform::gus::gusState.voices[5].control & platform::gus::control::Stopped);
        stopMusic();
        // Frees before the next pass resets the heap. load() frees again after that reset and must
        // find nothing left from the old heap.
        freeModule();
    }
}

TEST_F(LoaderTest, TagsSetTheChannelsAndTheLayout) {
    struct Case {
        const char* tag;
        int channels;
    } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ModFile m(c.tag, c.channels);
        m.song({0, 1}, 2);
        m.sample(1, 8);
        // The last cell of the last pattern is found only if the row width is right: with 6
        // channels a pattern takes 1,536 bytes in the file, with 4 only 1,024.
        m.cell(1, 63, c.channels - 1, 214, 1, 0xC, 33);
        ASSERT_EQ(load(m.file(2)), 0);
        EXPECT_EQ(modModule.channelCount, c.channels);
        EXPECT_EQ(modModule.sampleCount, 31);
        EXPECT_EQ(modModule.songLength, 2);
        PatternCell last = patternCell(*modModule.patterns[1], 63, c.channels - 1);
        EXPECT_EQ(last.period, 214);
        EXPECT_EQ(last.param, 33);
        // Byte i of sample s holds i * 7 + s, so byte 1 of sample 1 is 8. Finding it shows that
        // the loader skipped the right number of pattern bytes.
        EXPECT_EQ(peekCardMemory(modModule.samples[1].cardAddress + 1), 1 * 7 + 1);
    }
}

// What the screen takes from the heap after the load must still fit in one block.
TEST_F(LoaderTest, PatternsMustLeaveWhatTheScreenStillTakes) {
    ModFile m;
    m.song({0, 1, 2, 3}, 4);
    // Four patterns take 12,288 bytes and leave 7,712. Asking for exactly that much succeeds, and
    // one byte more is refused with the whole heap given back.
    constexpr std::size_t kHeap = 20000, kLeft = kHeap - 4 * 3072;
    struct Case {
        std::uint32_t keepFree;
        std::uint16_t code;
    } cases[] = {{0, 0}, {kLeft, 0}, {kLeft + 1, 3}, {kHeap, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepFree);
        // Must come before the reset, while the blocks of the last pass still belong to the
        // current heap.
        freeModule();
        platform::dos::resetHeap(kHeap);
        dir.write("t.mod", m.file(4));
        initPlayer();
        EXPECT_EQ(loadModule("t.mod", false, c.keepFree), c.code);
        if (c.code) {
            EXPECT_EQ(platform::dos::freeMemory(), static_cast<std::int32_t>(kHeap));
            EXPECT_EQ(loadErrorText(), "not enough memory for its patterns (4 of 3,072 bytes each)");
        } else {
            EXPECT_EQ(platform::dos::freeMemory(), static_cast<std::int32_t>(kLeft));
        }
    }
    freeModule();
}

TEST_F(LoaderTest, PatternsAreConvertedWithTheirNoteIndex) {
    ModFile m;
    m.song({0, 0, 0}, 1);
    // The pattern count is the highest order entry plus one, here 3 + 1 = 4, although the song is
    // one position long.
    m.bytes[952 + 5] = 3;  // an order entry beyond the song length still counts
    m.sample(1, 100);
    m.cell(0, 0, 0, 428, 1, 0xC, 0x20);
    m.cell(0, 1, 3, 430, 17, 0xF, 6);  // not in the table: note index 0
    m.cell(0, 63, 2, 856, 31);
    ASSERT_EQ(load(m.file(4)), 0);
    EXPECT_EQ(modModule.patternCount, 4);
    PatternCell a = patternCell(*modModule.patterns[0], 0, 0);
    EXPECT_EQ(a.period, 428);
    // Note indexes count from 1, so 856 gives 1 and 428, an octave up, gives 13. That leaves 0 for
    // a cell without a known note.
    EXPECT_EQ(a.noteIndex, 13);
    EXPECT_EQ(a.sample, 1);
    EXPECT_EQ(a.effect, 0xC);
    EXPECT_EQ(a.param, 0x20);
    PatternCell b = patternCell(*modModule.patterns[0], 1, 3);
    EXPECT_EQ(b.noteIndex, 0);
    // Sample 17 is 0x11, split over two bytes of the cell, so this fails if either half is lost.
    EXPECT_EQ(b.sample, 17);
    EXPECT_EQ(patternCell(*modModule.patterns[0], 63, 2).noteIndex, 1);
    EXPECT_EQ(patternCell(*modModule.patterns[0], 2, 0).period, 0);
}

TEST_F(LoaderTest, SamplesGoToCardMemoryBehindTwoZeroBytes) {
    ModFile m;
    m.song({0}, 1);
    m.sample(1, 8);  // 16 bytes, no loop
    m.sample(2, 8, 2, 4);  // loop from byte 4, 8 bytes long
    m.sample(3, 8, 0, 1);  // loop length of 1 word: no loop
    m.sample(4, 8, 6, 10);  // loop past the end: cut back to it
    ASSERT_EQ(load(m.file(1)), 0);
    const auto& s = modModule.samples;
    // Entry 0 belongs to no sample of the file. Sample 1 starts at 20, behind the zero bytes at 18
    // and 19.
    EXPECT_EQ(s[0].cardAddress, 18u);
    EXPECT_EQ(s[1].cardAddress, 20u);
    EXPECT_EQ(s[1].length, 16);
    EXPECT_EQ(peekCardMemory(20), static_cast<std::uint8_t>(1));
    EXPECT_EQ(peekCardMemory(18), 0);
    EXPECT_EQ(peekCardMemory(19), 0);
    EXPECT_EQ(s[2].cardAddress, 20u + 16 + 2);
    // The file counts loops in words and the module in bytes: start 2 becomes 4, and 4 words more
    // end the loop at 12.
    EXPECT_EQ(s[2].loopStart, 4);
    EXPECT_EQ(s[2].loopEnd, 12);
    // The byte after a looped sample repeats its loop start.
    EXPECT_EQ(peekCardMemory(s[2].cardAddress + 16), peekCardMemory(s[2].cardAddress + 4));
    // A looped sample takes one extra byte, so sample 3 starts at 38 + 16 + 1 + 2 = 57.
    EXPECT_EQ(s[3].cardAddress, s[2].cardAddress + 16 + 1 + 2);
    EXPECT_FALSE(s[3].looped());
    // The loop would run from byte 12 to 32, past the sample's 16 bytes.
    EXPECT_EQ(s[4].loopEnd, 16);
}

TEST_F(LoaderTest, FifteenSampleFilesAndTruncatedData) {
    ModFile old("ABCD");
    old.bytes[470] = 1;
    old.bytes[472] = 0;
    // Cutting at byte 600 drops the tag too, so byte 1080 now falls inside the pattern and holds
    // 0x11 bytes, which are no known tag. The file then counts as one with 15 samples and 4
    // channels.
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
    // Only 500 of the 2,000 sample bytes are left. In the full file this last byte would be 170,
    // so zero shows that the gap was filled.
    EXPECT_EQ(peekCardMemory(modModule.samples[1].cardAddress + 1999), 0);
}

TEST_F(LoaderTest, SampleThatWouldCrossA256KiBBankStartsAtTheBoundary) {
    ModFile m;
    m.song({0}, 1);
    // Each sample takes 60,002 bytes with its two zero bytes. Sample 4 ends at 240,026, but sample
    // 5 would run from 240,028 to 300,028, across the boundary at 262,144, so it moves up.
    for (int s = 1; s <= 6; ++s) m.sample(s, 30000);  // 60,000 bytes each
    ASSERT_EQ(load(m.file(1)), 0);
    const auto& s = modModule.samples;
    EXPECT_LT(s[4].cardAddress + s[4].length, 0x40000u);
    EXPECT_EQ(s[5].cardAddress, 0x40000u);
}

// A second release of the same blocks would disturb the heap, so the free memory must return to
// exactly its first value.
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
    m.sample(1, 32, 0, 32, 48);  // a looped sample at volume 48
    m.cell(0, 0, 0, 428, 1);  // C-2 on channel 0
    m.cell(0, 1, 1, 214, 1, 0xC, 20);  // row 1, channel 1, volume 20
    ASSERT_EQ(load(m.file(1)), 0);
    modPlayer.musicVolume = 15;
    startMusic();
    // One and a half ticks at 50 a second: the first tick has surely run and the second has not,
    // which keeps the check clear of the edge.
    host().advanceTo(now() + platform::kTimePerSecond / 50 + platform::kTimePerSecond / 100);
    const auto& voice1 = platform::gus::gusState.voices[1];
    EXPECT_EQ(modPlayer.songRow, 0);
    EXPECT_FALSE(voice1.control & (platform::gus::control::Stop | platform::gus::control::Stopped));
    EXPECT_EQ(voice1.frequency, 194);
    // The music volume scales the table's value for the sample's own volume, 48. On voice 2 the
    // cell's volume command replaces that with 20.
    EXPECT_EQ(voice1.volume, 15 * sound::VolumeTable[48]);
    EXPECT_EQ(voice1.pan, 3);
    host().advanceTo(now() + 6 * platform::kTimePerSecond / 50);  // a row is 6 ticks
    EXPECT_EQ(modPlayer.songRow, 1);
    const auto& voice2 = platform::gus::gusState.voices[2];
    // Half the period gives twice the frequency: 214 against 428, so 388 against 194.
    EXPECT_EQ(voice2.frequency, 388);
    EXPECT_EQ(voice2.volume, 15 * sound::VolumeTable[20]);
    EXPECT_EQ(voice2.pan, 11);
    stopMusic();
}

}  // namespace
