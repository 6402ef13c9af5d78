// The game's three modules as the build makes them: what the screens need
// of each (sample slots, channels, song positions), read from the files
// and from plumpedal-modplay's trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

// The tests look at the modules in two ways. The bytes, decoded by Mod, show what is stored:
// samples, volumes and cells. The trace of a real playing run, read into Ticks, shows when each
// row is reached and what a channel sounds. Timing is taken from the trace's frame numbers, with
// its first tick as time zero, so the moment the player takes to start does not count.
const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

// Four octaves of twelve notes, where the same note an octave up has half the period: 856, 428,
// 214, 107. No period occurs twice, so each one names a single note.
constexpr std::uint16_t kPeriods[48] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360,
                                        339, 320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143,
                                        135, 127, 120, 113, 107, 101, 95,  90,  85,  80,  75,  71,  67,  63,  60,  56};

// Notes count from 1, so 428 at index 12 is note 13. The 0 left over stands for a period outside
// the table, and also for period 0.
int noteOf(int period) {
    for (int n = 0; n < 48; ++n)
        if (kPeriods[n] == period) return n + 1;
    return 0;
}

// Reads fields straight from the file's bytes at their fixed offsets. Nothing here checks bounds,
// so the bytes must hold at least the 1,084-byte header, and the pattern asked for, before a call.
struct Mod {
    std::string bytes;
    // High byte first. The casts keep a byte above 127 from turning negative where char is signed.
    int word(std::size_t at) const { return std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]); }
    // Samples count from 1 and have 30-byte headers from byte 20, so sample 1 has its length at
    // byte 42. Lengths are stored in 2-byte words, hence the doubling.
    int sampleBytes(int s) const { return 2 * word(20 + 30 * (s - 1) + 22); }
    int loopWords(int s) const { return word(20 + 30 * (s - 1) + 28); }
    int volume(int s) const { return std::uint8_t(bytes[20 + 30 * (s - 1) + 25]); }
    int songLength() const { return std::uint8_t(bytes[950]); }
    int order(int i) const { return std::uint8_t(bytes[952 + i]); }
    struct Cell {
        int period, sample, effect, param;
    };
    // A cell is 4 bytes, a row 16 and a pattern 1,024. The sample number is split over the high
    // halves of bytes 0 and 2: 01 AC 1C 20 gives period 0x1AC = 428, sample 1, effect 0xC and
    // parameter 32.
    Cell cell(int pattern, int row, int channel) const {
        const char* c = bytes.data() + 1084 + 1024 * pattern + 4 * (4 * row + channel);
        auto b = [&](int i) { return int(std::uint8_t(c[i])); };
        return {(b(0) & 0x0F) << 8 | b(1), (b(0) & 0xF0) | b(2) >> 4, b(2) & 0x0F, b(3)};
    }
};

Mod readMod(const char* name) { return Mod{readFileBytes(kData / name)}; }

// One tick of the trace: frame, position, row, tick, and per channel period/volume/sample.
struct Tick {
    long frame;
    int position, row, tick;
    std::array<std::array<int, 3>, 4> channel;
};

// Plays the module for the given time and parses the trace before the temporary folder goes.
std::vector<Tick> trace(const char* name, double seconds) {
    TempDir dir;
    RunResult r = runProgram(PLUMPEDAL_MODPLAY, {(kData / name).string(), "--seconds", std::to_string(seconds),
                                                 "--trace", (dir / "trace").string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::ifstream in(dir / "trace");
    std::vector<Tick> ticks;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        Tick t{};
        s >> t.frame >> t.position >> t.row >> t.tick;
        for (auto& c : t.channel) {
            // Takes the separators out of a group such as 428/64/1.
            char slash;
            s >> c[0] >> slash >> c[1] >> slash >> c[2];
        }
        ticks.push_back(t);
    }
    return ticks;
}

// Seconds from the song's start to the first tick of (position, row).
double secondsTo(const std::vector<Tick>& ticks, int position, int row) {
    // Ticks within a row count from 1, so tick 1 marks the row's start. The first match wins,
    // which gives the first time round in a song that loops.
    for (const Tick& t : ticks)
        if (t.position == position && t.row == row && t.tick == 1) return double(t.frame - ticks.at(0).frame) / 44100;
    // Never reached: a negative time fails the comparisons with a moment in the song.
    return -1;
}

TEST(GameMusic, EveryModuleIsFourChannelsWithNotesOfTheTableAndSamplesThatFit) {
    for (const char* name : {"tp2.mod", "Game.mod", "banana.mod"}) {
        SCOPED_TRACE(name);
        Mod m = readMod(name);
        ASSERT_GT(m.bytes.size(), 1084u);
        EXPECT_EQ(m.bytes.substr(1080, 4), "M.K.");
        int patterns = 0;
        // Patterns count from 0, so the highest one in the order list, plus one, is how many the
        // file must hold.
        for (int i = 0; i < m.songLength(); ++i) patterns = std::max(patterns, m.order(i) + 1);
        std::size_t expected = 1084 + 1024u * patterns;
        for (int s = 1; s <= 31; ++s) {
            EXPECT_LT(m.sampleBytes(s), 65536);
            EXPECT_LE(m.volume(s), 64);
            expected += m.sampleBytes(s);
        }
        // Equality catches a cut file as well as bytes left over, such as a pattern stored after
        // the highest one the song uses.
        EXPECT_EQ(m.bytes.size(), expected);
        for (int p = 0; p < patterns; ++p)
            for (int row = 0; row < 64; ++row)
                for (int ch = 0; ch < 4; ++ch) {
                    Mod::Cell c = m.cell(p, row, ch);
                    if (c.period) {
                        EXPECT_NE(noteOf(c.period), 0) << "pattern " << p << " row " << row;
                    }
                    if (c.sample) {
                        // A length of one word or less counts as an empty slot.
                        EXPECT_GT(m.sampleBytes(c.sample), 2) << "an empty slot is played";
                    }
                }
    }
}

TEST(GameMusic, TheGameModuleCarriesEverySoundEffectPlayedOnce) {
    Mod m = readMod("Game.mod");
    for (int s : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19}) {
        EXPECT_GT(m.sampleBytes(s), 1000) << "effect sample " << s;
        // A loop of one word is the format's way to say that the sample does not loop.
        EXPECT_EQ(m.loopWords(s), 1) << "effect sample " << s << " is a one-shot";
    }
    // The song itself keeps away from the effect slots.
    for (int p = 0; p < m.songLength(); ++p)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                int s = m.cell(m.order(p), row, ch).sample;
                // 0 is a cell that names no sample; the other numbers allowed are those missing
                // from the effect list above.
                EXPECT_TRUE(s == 0 || s == 7 || s == 13 || s == 15 || s >= 20) << "sample " << s;
            }
}

TEST(GameMusic, TheIntroMomentsFallOnTheirRowsAtSpeedSixAndTempo125) {
    auto ticks = trace("tp2.mod", 100);
    // A row is 6 ticks of 1/50 s: 0.12 s.
    EXPECT_NEAR(secondsTo(ticks, 1, 32), 96 * 0.12, 0.01);  // the flight ends
    // Position 1, row 48 comes 64 + 48 = 112 rows in. The tolerance of 0.01 s is half a tick, so a
    // moment one tick off fails.
    EXPECT_NEAR(secondsTo(ticks, 1, 48), 112 * 0.12, 0.01);  // the logo stretches
    EXPECT_NEAR(secondsTo(ticks, 2, 0), 128 * 0.12, 0.01);  // the flash
    EXPECT_NEAR(secondsTo(ticks, 2, 24), 152 * 0.12, 0.01);  // the sparks end
    // The title theme loops from position 3 and lasts over a minute each time round.
    double first = secondsTo(ticks, 3, 0);
    long backAtThree = 0;
    // The first entry to position 3 comes from position 2 and is left out; entering it from
    // elsewhere is the jump back.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i].position == 3 && ticks[i - 1].position != 3 && ticks[i - 1].position != 2)
            backAtThree = ticks[i].frame;
    ASSERT_GT(backAtThree, 0) << "the theme does not loop back to position 3";
    EXPECT_GE(double(backAtThree - ticks[0].frame) / 44100 - first, 60.0);
    // Position 0 may last many ticks at the start, but must not be entered again from another
    // position.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        ASSERT_FALSE(ticks[i].position == 0 && ticks[i - 1].position != 0) << "the intro is played only once";
}

TEST(GameMusic, TheSongsLoopAfterAMinuteOrMoreAndTheGameSongIsTheLongest) {
    std::map<std::string, double> length;
    for (const char* name : {"Game.mod", "banana.mod"}) {
        auto ticks = trace(name, 400);
        long wrap = 0;
        // Stops at the first return to position 0, which ends one full round.
        for (std::size_t i = 1; i < ticks.size() && !wrap; ++i)
            if (ticks[i].position == 0 && ticks[i - 1].position != 0) wrap = ticks[i].frame;
        ASSERT_GT(wrap, 0) << name << " does not come round";
        length[name] = double(wrap - ticks[0].frame) / 44100;
        // Tempo 125 throughout: tick i comes i x 44,100 x 23,863 / 1,193,182 frames in
        // (a few frames late when the handler has much to write), so the game's clock keeps its pace.
        const double perTick = 44100.0 * 23863 / 1193182;
        // perTick is about 881.976 frames. The 20 frames allowed do not grow with i, so a small
        // error in the rate adds up and shows: a flat 882 would be out of range after some 850
        // ticks.
        for (std::size_t i = 1; i < ticks.size(); ++i)
            ASSERT_NEAR(double(ticks[i].frame - ticks[0].frame), i * perTick, 20) << name << " tick " << i;
    }
    EXPECT_GE(length["banana.mod"], 60.0);
    // The game song must beat both the other song and 61 seconds.
    EXPECT_GT(length["Game.mod"], std::max(length["banana.mod"], 61.0));
}

TEST(GameMusic, TheHiScoreSongFlashesOnChannelZeroAndSwaysOnChannelThree) {
    // Channel 0: hits on every beat, none at volume 64 (which shows as black).
    Mod m = readMod("banana.mod");
    for (int p = 0; p < m.songLength(); ++p) {
        for (int beat = 0; beat < 16; ++beat) {
            Mod::Cell c = m.cell(m.order(p), 4 * beat, 0);
            EXPECT_NE(c.sample, 0) << "position " << p << " beat " << beat;
        }
        for (int row = 0; row < 64; ++row) {
            // All 64 rows are checked here, not just the beats, for both places a volume can be
            // given: the sample's own and effect 0xC, which sets it.
            Mod::Cell c = m.cell(m.order(p), row, 0);
            if (c.sample) {
                EXPECT_LE(m.volume(c.sample), 63);
            }
            if (c.effect == 0xC) {
                EXPECT_LE(c.param, 63);
            }
        }
    }
    // Channel 3: a melody about the middle of the note range, that moves.
    std::vector<int> notes;
    // One entry for each row played, taken at its first tick. A held note therefore counts once
    // for every row it lasts.
    for (const Tick& t : trace("banana.mod", 64))
        if (t.tick == 1) notes.push_back(noteOf(t.channel[3][0]));
    std::sort(notes.begin(), notes.end());
    // After the sort the front is the lowest, so this one check shows that no row had a period
    // outside the table.
    EXPECT_GE(notes.front(), 1);
    int median = notes[notes.size() / 2];
    EXPECT_GE(median, 20);
    EXPECT_LE(median, 32);
    // Compares the notes a tenth from either end, entries 50 and 450 of 500, so that a few stray
    // high or low notes cannot pass for a moving melody.
    EXPECT_GE(notes[notes.size() * 9 / 10] - notes[notes.size() / 10], 7) << "the melody moves";
}

}  // namespace
