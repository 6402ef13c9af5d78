// The song compiler: its messages for faulty text, the module bytes it
// writes, and the samples it synthesises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tools/generators/modgen/mod_writer.h"

namespace {

using namespace modgen;

// Each pattern lists just one row, at opposite ends of the 64, so the test can check that a
// written cell lands by its row number and not by its order in the text.
constexpr const char* kSong = R"(title "test song"
instrument 1 "lead" tone ref=C-3 sounds=C5 wave=saw loop=yes loopLength=2048 volume=40
instrument 2 "hit" drum value=400 body=100 noise=1 length=0.1
order 0 1 0
pattern 0
00  C-3 01 C40 | --- .. ... | --- .. ... | C#1 02 F06
pattern 1
63  --- .. B00 | B-4 01 ... | --- .. ... | --- .. ...
)";

// A faulty song, the line its error must carry, counted from 1, and a fragment that its message
// must contain.
struct BadText {
    const char* text;
    int line;
    const char* message;
};

TEST(SongText, FaultsNameTheirLine) {
    const BadText cases[] = {
        {"order 0\nbanana\n", 2, "unknown line"},
        {"order 0\npattern 0\n00  H-3 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 3, "not a note"},
        {"order 0\npattern 0\n00  C-5 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 3, "not a note"},
        {"order 0\npattern 0\n00  C-3 32 ... | --- .. ... | --- .. ... | --- .. ...\n", 3, "instrument"},
        {"order 0\npattern 0\n64  C-3 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 3, "row"},
        {"order 0\npattern 0\n00  C-3 01 G4 | --- .. ... | --- .. ... | --- .. ...\n", 3, "three hex digits"},
        {"order 0\npattern 0\n00  C-3 01 ... | --- .. ... | --- .. ...\n", 3, "four cells"},
        {"order 0\n00  C-3 01 ... | --- .. ... | --- .. ... | --- .. ...\n", 2, "before any pattern"},
        {"order 0 1\npattern 0\n", 2, "pattern 1"},
        {"pattern 0\n", 1, "order list"},
        {"title \"open\n", 1, "quote"},
        {"instrument 1 \"a\" tone\ninstrument 1 \"b\" tone\norder 0\npattern 0\n", 2, "twice"},
    };
    for (const BadText& c : cases) {
        try {
            parseSong(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SongError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
    }
}

TEST(SongText, InstrumentFaultsNameTheirLine) {
    const char* cases[][2] = {
        {"instrument 1 \"x\" tone wave=banana", "unknown wave"},
        {"instrument 1 \"x\" tone colour=red", "unknown parameter"},
        {"instrument 1 \"x\" flute", "unknown instrument kind"},
        {"instrument 1 \"x\" drum length=99", "length must be"},
        {"instrument 1 \"x\" tone sounds=Q9", "not a pitch"},
        {"instrument 1 \"x\" jingle notes=C5", "PITCH/SECONDS"},
        {"instrument 1 \"x\" tone ref=C-9", "not a note"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("# a comment line\n") + c[0] + "\norder 0\npattern 0\n";
        // Parsing stays outside the try block: a SongError thrown this early would fail the test.
        Song song = parseSong(text);
        try {
            synthesise(song.instruments.at(0));
            ADD_FAILURE() << "accepted: " << c[0];
        } catch (const SongError& e) {
            EXPECT_EQ(e.line, 2) << c[0];
            EXPECT_NE(e.message.find(c[1]), std::string::npos) << e.message;
        }
    }
}

// An octave up halves the period, as 856, 428 and 214 show for C. A cell without a note gives 0.
TEST(SongText, NotesAreTheFinetuneZeroPeriods) {
    EXPECT_EQ(periodOf("C-1"), 856);
    EXPECT_EQ(periodOf("C-2"), 428);
    EXPECT_EQ(periodOf("C-3"), 214);
    EXPECT_EQ(periodOf("A#3"), 120);
    EXPECT_EQ(periodOf("B-4"), 56);
    EXPECT_EQ(periodOf("---"), 0);
}

// Module words are stored high byte first: 04 00 reads as 1024.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// The offsets follow the module layout: a 20-byte title, then 31 sample headers of 30 bytes, so
// slot 2 starts at 50, slot 3 at 80 and the song length sits at 950. The order list starts at 952,
// the tag at 1080 and the patterns at 1084.
TEST(ModWriter, WritesTheHeaderPatternsAndSamplesInTheirPlaces) {
    Song song = parseSong(kSong);
    std::array<SampleData, kSlots> samples{};
    // Slots count from 1 and the array from 0. Slots without an instrument keep an empty sample,
    // which the writer must still give a header.
    for (const auto& i : song.instruments) samples[i.slot - 1] = synthesise(i);
    auto bytes = writeMod(song, samples);

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "test song");
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 24), "lead");
    // Sample lengths and loop positions are stored in words of two bytes, so they are doubled
    // before comparing with byte counts.
    EXPECT_EQ(word(bytes, 20 + 22) * 2u, samples[0].bytes.size());
    EXPECT_EQ(bytes[20 + 25], 40);  // volume
    EXPECT_EQ(word(bytes, 20 + 26) * 2u, samples[0].loopStart);  // loop start
    EXPECT_EQ(word(bytes, 20 + 28), 1024);  // loop length in words
    EXPECT_EQ(word(bytes, 50 + 28), 1);  // the drum plays once
    EXPECT_EQ(word(bytes, 80 + 22), 0);  // slot 3 is empty
    EXPECT_EQ(bytes[950], 3);
    EXPECT_EQ(bytes[951], 127);
    EXPECT_EQ(bytes[952], 0);
    EXPECT_EQ(bytes[953], 1);
    EXPECT_EQ(bytes[954], 0);
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
    // Pattern 0, row 0: C-3 (214) with sample 1 and C40; channel 3 C#1 (808) sample 2, F06.
    const std::uint8_t* cell = bytes.data() + 1084;
    // A cell packs the sample number's high four bits with the period's top bits, then the
    // period's low byte, then the sample's low four bits with the effect, then the effect's value.
    // Sample 1 with effect C therefore gives 0x1C.
    EXPECT_EQ(cell[0], 0x00);
    EXPECT_EQ(cell[1], 214);
    EXPECT_EQ(cell[2], 0x1C);
    EXPECT_EQ(cell[3], 0x40);
    // The fourth cell of the row starts at byte 12. Period 808 is 0x328, split into 3 and 0x28.
    EXPECT_EQ(cell[12], 808 >> 8);
    EXPECT_EQ(cell[13], 808 & 0xFF);
    EXPECT_EQ(cell[14], 0x2F);
    EXPECT_EQ(cell[15], 0x06);
    // Pattern 1, row 63, channel 1: B-4 (56), sample 1.
    const std::uint8_t* last = bytes.data() + 1084 + 1024 + 4 * (63 * 4 + 1);
    // Pattern 0 takes 1,024 bytes. Channels count from 0 here, so row 63, channel 1 is cell 253,
    // which starts 1,012 bytes into pattern 1.
    EXPECT_EQ(last[1], 56);
    EXPECT_EQ(last[2], 0x10);
    EXPECT_EQ(bytes.size(), 1084u + 2 * 1024 + samples[0].bytes.size() + samples[1].bytes.size());
}

// The seam of a loop: from its last byte back to its first must be no
// bigger a step than the loop makes anywhere inside, or it clicks.
void expectSeamless(const SampleData& s, const std::string& what) {
    // An empty loop has no last byte to compare, so the helper stops here. A failed ASSERT leaves
    // only this function, and the calling test goes on.
    ASSERT_GT(s.loopLength, 0u) << what;
    std::size_t begin = s.loopStart, end = s.loopStart + s.loopLength;
    ASSERT_LE(end, s.bytes.size()) << what;
    int largest = 0;
    // The bytes are widened to int before subtracting, so a step from -127 to 127 counts as 254
    // and does not wrap.
    for (std::size_t i = begin + 1; i < end; ++i) largest = std::max(largest, std::abs(s.bytes[i] - s.bytes[i - 1]));
    EXPECT_LE(std::abs(s.bytes[begin] - s.bytes[end - 1]), largest + 1) << what;
}

TEST(Synth, LoopsRepeatWithoutAClick) {
    const char* tones[] = {
        "wave=saw sounds=C4 ref=C-3 loopLength=4096",
        "wave=square sounds=A4 ref=C-3 bright=2000 loopLength=2048",
        "wave=pulse width=0.3 detune=9 sounds=E3 ref=C-2 loopLength=8192",
        "wave=organ chord=0,4,7 sounds=G4 ref=C-3 attack=0.2 decay=0.5 sustain=0.6 loopLength=16384",
    };
    for (const char* t : tones) {
        // The instrument is built by hand, without the song parser, so only the synthesis is under
        // test.
        Instrument i{1, "x", "tone", {}, 1};
        std::istringstream in(std::string(t) + " loop=yes");
        // Splits at blanks and then at the first equals sign: chord=0,4,7 becomes the key chord
        // with the value 0,4,7. A value containing a blank would not survive this.
        for (std::string kv; in >> kv;) i.params[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        SampleData s = synthesise(i);
        expectSeamless(s, t);
        // The header can only express an even loop start, since it counts in words. The loop must
        // also run to the sample's very end, with no tail left over.
        EXPECT_EQ(s.loopStart % 2, 0u) << t;
        EXPECT_EQ((s.loopStart + s.loopLength), s.bytes.size()) << t;
    }
}

TEST(Synth, SamplesFitTheFieldStartSilentAndAreNormalisedWithoutClipping) {
    Song song = parseSong(R"(
instrument 1 "long" tone value=400 wave=saw sounds=200 length=6
instrument 2 "voice" voice value=375 vowel=ae sounds=C4 bleat=0.5 length=0.8
instrument 3 "jingle" jingle value=500 wave=reed notes="D5/0.2 rest/0.1 A4/0.4"
instrument 4 "quiet" drum ref=C-3 noise=1 length=0.2 level=0.5
order 0
pattern 0
)");
    // The four instruments cover different kinds and lengths, and the one named quiet is held to
    // its own peak range below.
    for (const auto& i : song.instruments) {
        SampleData s = synthesise(i);
        EXPECT_LE(s.bytes.size(), kMaxSampleBytes) << i.name;
        EXPECT_EQ(s.bytes.size() % 2, 0u) << i.name;
        // A sample that plays once is written with a loop of one word, and players may go on
        // repeating its first two bytes; zeros keep that silent.
        EXPECT_EQ(s.bytes[0], 0);
        EXPECT_EQ(s.bytes[1], 0);
        int peak = 0;
        for (std::int8_t b : s.bytes) {
            // Staying within -127 to 127 keeps the range symmetric, so the peak means the same in
            // both directions.
            EXPECT_NE(b, -128) << i.name;
            peak = std::max(peak, std::abs(int{b}));
        }
        // Normalising brings the peak close to 127. With level=0.5 that is about 63, hence the
        // range of 60 to 64.
        EXPECT_GE(peak, i.name == "quiet" ? 60 : 125) << i.name;
        EXPECT_LE(peak, i.name == "quiet" ? 64 : 127) << i.name;
        EXPECT_EQ(std::abs(s.bytes.back()), 0) << i.name << " ends in silence";
    }
    // An effect sample is made at the rate its card value plays it: 400 -> 17,227 Hz.
    EXPECT_NEAR(synthesise(song.instruments[0]).rate, 17226.6, 0.1);
    // Six seconds at 17 kHz do not fit: cut to the field, faded out.
    EXPECT_EQ(synthesise(song.instruments[0]).bytes.size(), kMaxSampleBytes);
}

}  // namespace
