#include "platform/gus.h"
#include "platform/gus_mixer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ports.h"
#include "platform/timer.h"
#include "shell/program.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"
#include "sound/tables.h"
#include "tests/sound/mod_file.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace sound;
namespace gus = platform::gus;

class CardTest : public MachineTest {
protected:
    void withCardAt(std::uint16_t base) {
        platform::MachineConfig config;
        config.soundCardBase = base;
        powerOn(config);
    }
};

TEST_F(CardTest, DetectionFindsTheFirstPortThatAnswers) {
    for (std::uint16_t base : {0x210, 0x220, 0x240, 0x270}) {
        withCardAt(base);
        detectCard();
        EXPECT_EQ(gusCard.cardBasePort, base);
        EXPECT_EQ(gusCard.voiceSelectPort, base + 0x102);
        EXPECT_EQ(gusCard.memoryDataPort, base + 0x107);
    }
    withCardAt(0);
    detectCard();
    EXPECT_EQ(gusCard.cardBasePort, 0x200);
    EXPECT_EQ(gusCard.voiceSelectPort, 0x102);
    EXPECT_EQ(gusCard.dataPort16, 0x104);
}

TEST_F(CardTest, AddressesSplitIntoTheVoiceRegisterFormat) {
    EXPECT_EQ(addressHigh(20), 0);
    EXPECT_EQ(addressLow(20), 0x2800);
    EXPECT_EQ(addressHigh(0x80), 1);
    EXPECT_EQ(addressLow(0x80), 0);
    EXPECT_EQ(addressHigh(0xFFFFF), 0x1FFF);
}

TEST_F(CardTest, ResetSetsFourteenVoicesStoppedAndSilent) {
    withCardAt(0x220);
    detectCard();
    resetCard();
    EXPECT_EQ(gus::gusState.activeVoices, 14);
    EXPECT_EQ(gus::gusState.mixControl, 1);
    EXPECT_EQ(gus::gusState.reset, 7);
    for (int v = 1; v <= 14; ++v) {
        EXPECT_TRUE(gus::gusState.voices[v].control & gus::control::Stop);
        EXPECT_EQ(gus::gusState.voices[v].volume, 0);
    }
}

// Four steps of the effects' volume make one doubling of the card's (each
// step adds 1,024 to the value, a quarter of an exponent step), and the
// loudest effect is 3.61 times the loudest note of the music: the balance
// the game's sounds are written for. Every value is louder than the one
// below it, and by no jump.
TEST_F(CardTest, FourEffectStepsDoubleTheVolumeAndZeroIsSilent) {
    sound::effectState.masterVolume = 15;  // as start-up sets it
    const std::uint16_t loudestNote = static_cast<std::uint16_t>(15 * sound::VolumeTable[64]);
    ASSERT_EQ(loudestNote, 53700);
    struct Ratio {
        std::string what;
        std::uint16_t louder, softer;
        float times, within;
    };
    std::vector<Ratio> ratios;
    for (std::uint16_t k = 4; k + 4 <= 63; ++k)
        ratios.push_back({"effect " + std::to_string(k + 4) + " over effect " + std::to_string(k),
                          sound::effectVolumeValue(k + 4), sound::effectVolumeValue(k), 2.0f, 0.0f});
    ratios.push_back({"effect 63 over the loudest note", sound::effectVolumeValue(63), loudestNote, 3.61f, 0.005f});
    ratios.push_back({"effect 60 over the loudest note", sound::effectVolumeValue(60), loudestNote, 2.25f, 0.005f});
    for (const Ratio& r : ratios) {
        float ratio = gus::volumeGain(r.louder) / gus::volumeGain(r.softer);
        if (r.within == 0) {
            EXPECT_EQ(ratio, r.times) << r.what;
        } else {
            EXPECT_NEAR(ratio, r.times, r.within) << r.what;
        }
    }
    EXPECT_EQ(gus::volumeGain(0), 0.0f);
    EXPECT_EQ(gus::volumeGain(sound::effectVolumeValue(3)), 0.0f) << "effect 3 is silent";
    for (std::uint32_t v = 32; v < 0x10000; v += 16) {
        float below = gus::volumeGain(static_cast<std::uint16_t>(v - 16)),
              here = gus::volumeGain(static_cast<std::uint16_t>(v));
        ASSERT_GT(here, below) << std::hex << v << ": every step louder";
        ASSERT_LE(here, below * (257.0f / 256.0f)) << std::hex << v << ": and by no jump";
    }
    EXPECT_LT(gus::volumeGain(0xFFF0), 1.0f);
}

class VoiceTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        freshCard();
    }
    void freshCard() {
        withCardAt(0x220);
        detectCard();
        resetCard();
        // A square wave of 64 bytes at 1000, a sine of 256 bytes at 2000.
        for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(1000 + i, i < 32 ? 100 : static_cast<std::uint8_t>(-100));
        for (std::uint32_t i = 0; i < 256; ++i)
            pokeCardMemory(2000 + i, static_cast<std::uint8_t>(std::lround(100 * std::sin(6.2831853 * i / 256))));
    }
    std::vector<std::int16_t> play(std::size_t frames) {
        std::vector<std::int16_t> out(2 * frames);
        gus::render(out.data(), frames);
        return out;
    }
    // What the card plays over the next `frames` frames: the limiter's delay
    // rendered on top, so the next change of a register is heard at the
    // start of the next call. (Consecutive calls leave that delay out
    // between them; play() gives one unbroken stream, heard kLimiterDelay late.)
    std::vector<std::int16_t> hear(std::size_t frames) {
        std::vector<std::int16_t> s = play(gus::kLimiterDelay + frames);
        s.erase(s.begin(), s.begin() + 2 * gus::kLimiterDelay);
        return s;
    }
    static int nonZero(const std::vector<std::int16_t>& s, std::size_t from = 0) {
        return static_cast<int>(
            std::count_if(s.begin() + static_cast<long>(from), s.end(), [](auto v) { return v != 0; }));
    }
    static int peak(const std::vector<std::int16_t>& s) {
        int p = 0;
        for (auto v : s) p = std::max(p, std::abs(int{v}));
        return p;
    }
    static int largestStep(const std::vector<std::int16_t>& s) {
        int step = 0;
        for (std::size_t i = 2; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 2]));
        return step;
    }
};

TEST_F(VoiceTest, OneShotVoicePlaysToItsEndAndStops) {
    startVoice(1, VoiceMode::Once, 1000, 1000, 1064, 1024, 0xF000);  // one byte per frame
    std::vector<std::int16_t> s = hear(200);
    EXPECT_GT(nonZero(s), 100);
    EXPECT_EQ(nonZero(s, 2 * 70), 0) << "silent after its 64 bytes";
    EXPECT_TRUE(gus::gusState.voices[1].control & gus::control::Stopped);
}

TEST_F(VoiceTest, LoopingVoiceGoesOnAndStopVoiceSilencesIt) {
    startVoice(2, VoiceMode::Looping, 1000, 1000, 1064, 3000, 0xF000);
    EXPECT_GT(nonZero(hear(2000), 2 * 1900), 150);
    stopVoice(2);
    EXPECT_EQ(gus::gusState.voices[2].volume, 0);
    EXPECT_NE(nonZero(hear(gus::kDeclickFrames)), 0) << "fades out";
    EXPECT_EQ(nonZero(hear(100)), 0);
}

TEST_F(VoiceTest, PanSendsAVoiceLeftOrRight) {
    startVoice(3, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    setVoicePan(3, 0);
    std::vector<std::int16_t> s = hear(64);
    long left = 0, right = 0;
    for (std::size_t i = 0; i < s.size(); i += 2) left += std::abs(s[i]), right += std::abs(s[i + 1]);
    EXPECT_GT(left, 1000);
    EXPECT_EQ(right, 0);
}

// However many voices and however loud, the limiter holds the mix below
// full scale, the waveform's signs kept (never wrapped round).
TEST_F(VoiceTest, LoudMixesStayBelowFullScale) {
    const int ceiling = static_cast<int>(gus::kLimiterCeiling * 32767) + 1;
    for (int voices : {1, 4, 14})
        for (std::uint16_t volume : {0xE000, 0xF000, 0xFFF0}) {
            freshCard();
            for (int v = 1; v <= voices; ++v) startVoice(v, VoiceMode::Looping, 1000, 1000, 1064, 1024, volume);
            std::vector<std::int16_t> s = hear(2000);
            EXPECT_LT(peak(s), 32767) << voices << " voices at " << std::hex << volume;
            EXPECT_LE(peak(s), ceiling) << voices << " voices at " << std::hex << volume;
            EXPECT_GT(s[2 * 1924], 0) << "the first half of the wave above";
            EXPECT_LT(s[2 * 1960], 0) << "the second half below";
        }
}

// Below the ceiling the limiter is not there: one exponent step doubles
// every value.
TEST_F(VoiceTest, BelowItsCeilingTheLimiterChangesNothing) {
    auto quiet = [&](std::uint16_t volume) {
        freshCard();
        startVoice(1, VoiceMode::Looping, 2000, 2000, 2256, 1024, volume);
        return hear(600);
    };
    std::vector<std::int16_t> low = quiet(0xE000), high = quiet(0xF000);
    ASSERT_GT(peak(high), 3000);
    for (std::size_t i = 2 * 100; i < low.size(); ++i) EXPECT_NEAR(2 * low[i], high[i], 1) << i;
}

TEST_F(VoiceTest, StartsAndVolumeChangesGlideInsteadOfClicking) {
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    std::vector<std::int16_t> s = hear(64);
    EXPECT_LT(std::abs(s[0]), std::abs(s[2 * 20])) << "comes up from silence";
    EXPECT_EQ(s[2 * 40], s[2 * 41]) << "then holds the volume";
    setVoiceVolume(1, 0);
    s = hear(64);
    EXPECT_NE(s[0], 0) << "fades out over the first frames";
    EXPECT_EQ(s[2 * 40], 0);
}

TEST_F(VoiceTest, OutputDoesNotDependOnHowTheFramesAreCut) {
    // Glides cross the cuts: a start from silence, then a volume and pan
    // change a few frames in, a second voice starting in the middle, a
    // restart over the first (its tail), loud voices for the limiter, its
    // rest and a second loud start.
    auto session = [&](std::size_t chunk) {
        freshCard();
        std::vector<std::int16_t> all, part;
        auto render = [&](std::size_t frames) {
            for (std::size_t done = 0; done < frames; done += chunk) {
                part.resize(2 * std::min(chunk, frames - done));
                gus::render(part.data(), part.size() / 2);
                all.insert(all.end(), part.begin(), part.end());
            }
        };
        startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1300, 0xF000);
        render(10);
        setVoiceVolume(1, 0xE800);
        setVoicePan(1, 3);
        render(20);
        startVoice(2, VoiceMode::Once, 1000, 1000, 1064, 700, 0xF400);
        render(120);
        startVoice(1, VoiceMode::Looping, 2000, 2000, 2256, 900, 0xF000);
        for (int v = 3; v <= 9; ++v) startVoice(v, VoiceMode::Looping, 2000, 2000, 2256, 1000 + 30 * v, 0xF800);
        render(300);
        for (int v = 3; v <= 9; ++v) stopVoice(v);
        render(400);
        // The limiter lets go and comes to rest (where it only delays),
        // through silence too, and then has to hold a loud start again.
        render(12000);
        stopVoice(1);
        stopVoice(2);
        render(12000);
        for (int v = 3; v <= 9; ++v) startVoice(v, VoiceMode::Looping, 2000, 2000, 2256, 1100 + 20 * v, 0xF800);
        render(500);
        for (int v = 3; v <= 9; ++v) stopVoice(v);
        render(12000);
        return all;
    };
    std::vector<std::int16_t> whole = session(1000);
    ASSERT_GT(peak(whole), static_cast<int>(gus::kLimiterCeiling * 32767) - 100) << "the limiter is at work";
    for (std::size_t chunk : {1, 3, 7, 16, 31}) EXPECT_EQ(session(chunk), whole) << "cut every " << chunk << " frames";
}

// A host that also mixes whenever its own clock ticks (as one that gathers
// input every so often does): its ticks cut the card's renders elsewhere.
class TickingHost final : public platform::Host {
public:
    explicit TickingHost(platform::ProgramTime every) : every_(every), next_(every ? every : platform::kNever) {}
    std::vector<std::int16_t> heard;

private:
    platform::ProgramTime nextInput() const override { return next_; }
    void deliverInput() override { next_ += every_; }
    void soundOut(const std::int16_t* frames, std::size_t count) override {
        heard.insert(heard.end(), frames, frames + 2 * count);
    }
    platform::ProgramTime every_, next_;
};

// The same across a module change: the song stops, leaving tails that are
// still to be heard while the next module's samples go up over the bytes
// they play.
TEST(CardCuts, OutputDoesNotDependOnHowTheHostCutsItsRendersAcrossAModuleChange) {
    TempDir dir;
    for (int n = 0; n < 2; ++n) {
        ModFile m;
        m.song({0}, 1);
        m.sample(1, 128, 0, 128);
        for (std::size_t i = 0; i < 256; ++i)
            m.sampleData[0][i] = static_cast<char>(std::lround((n ? -90 : 90) * std::sin(6.2831853 * double(i) / 64)));
        for (int c = 0; c < 4; ++c) m.cell(0, 0, c, static_cast<std::uint16_t>(214 + 40 * c), 1);
        dir.write(n ? "b.mod" : "a.mod", m.file(1));
    }
    auto session = [&](platform::ProgramTime every) {
        TickingHost host(every);
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = dir.path();
        platform::powerOn(config);
        shell::resetProgram();
        detectCard();
        resetCard();
        for (const char* name : {"a.mod", "b.mod"}) {
            initPlayer();
            EXPECT_EQ(loadModule(name, false), 0);
            modPlayer.musicVolume = 15;
            startMusic();
            host.advanceTo(host.now() + platform::milliseconds(300));
            stopMusic();
            freeModule();
        }
        host.advanceTo(host.now() + platform::milliseconds(50));
        platform::setHost(nullptr);
        return host.heard;
    };
    std::vector<std::int16_t> alone = session(0);
    ASSERT_GT(alone.size(), 2u * 20000);
    for (platform::ProgramTime every :
         {platform::microseconds(7), platform::microseconds(40), platform::microseconds(333)})
        EXPECT_TRUE(session(every) == alone) << "the host ticking every " << every / platform::microseconds(1) << " us";
}

// The wide mix (where the processor has it) gives the narrow one's bytes: at
// every speed around its limits, from any fraction, over the mirrored byte
// at the end of the memory, the fullest byte values, and loud enough for the
// limiter.
TEST_F(VoiceTest, TheWideMixGivesTheNarrowOnesBytes) {
    struct Case {
        std::uint16_t step;
        std::uint32_t start, loopStart, end;
    };
    const Case cases[] = {
        {1, 3000, 3000, 3400},    {255, 3001, 3000, 3400},           {700, 3000, 3000, 3013},
        {1023, 3000, 3000, 3400}, {1024, 3000, 3000, 3400},          {1025, 3003, 3000, 3400},
        {2047, 3000, 3000, 3400}, {2048, 3000, 3000, 3400},          {2049, 3000, 3000, 3400},
        {4000, 3000, 3000, 3400}, {1500, 0xFFF00, 0xFFF00, 0xFFFFF}, {333, 0xFFFF0, 0xFFFF0, 0xFFFFF},
    };
    auto session = [&](bool wide, std::size_t chunk) {
        freshCard();
        gus::wideMix = wide;
        std::uint32_t x = 12345;  // every byte value, in no order
        for (std::uint32_t a = 3000; a < 3400; ++a)
            pokeCardMemory(a, static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16));
        for (std::uint32_t a = 0xFFF00; a < 0x100000; ++a) pokeCardMemory(a, a % 2 ? 0x80 : 0x7F);
        pokeCardMemory(0, 0x80);  // the mirror of byte 0 follows the last
        std::vector<std::int16_t> all, part;
        for (std::size_t n = 0; n < std::size(cases); ++n) {
            const Case& c = cases[n];
            int voice = 1 + static_cast<int>(n % 14);
            startVoice(voice, VoiceMode::Looping, c.start, c.loopStart, c.end, c.step, 0xF400);
            setVoicePan(voice, static_cast<std::uint8_t>(n));
            for (std::size_t done = 0; done < 1500; done += chunk) {
                part.resize(2 * std::min<std::size_t>(chunk, 1500 - done));
                gus::render(part.data(), part.size() / 2);
                all.insert(all.end(), part.begin(), part.end());
            }
        }
        gus::wideMix = false;
        return all;
    };
    bool had = gus::wideMix;
    for (std::size_t chunk : {1500, 37}) {
        std::vector<std::int16_t> narrow = session(false, chunk), wide = session(true, chunk);
        ASSERT_GT(peak(narrow), static_cast<int>(gus::kLimiterCeiling * 32767) - 100) << "the limiter is at work";
        EXPECT_TRUE(wide == narrow) << "cut every " << chunk << " frames";
    }
    gus::wideMix = had;
}

TEST_F(VoiceTest, WithoutACardNothingSounds) {
    withCardAt(0);
    detectCard();
    resetCard();
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    EXPECT_EQ(nonZero(play(100)), 0);
    EXPECT_EQ(peekCardMemory(1000), 0xFF) << "an open bus";
}

// The headless host renders the card when it is next changed, not at every
// step of time: what is heard must still change at the moment of the write.
class CardOutputTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        hosts::headless::Options options;
        options.wav = dir / "out.wav";
        platform::MachineConfig config;
        config.soundCardBase = 0x220;
        powerOn(config, options);
        detectCard();
        resetCard();
        for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(1000 + i, 100);  // a steady level
        for (std::uint32_t i = 0; i < 256; ++i)  // a sine, 256 bytes a cycle
            pokeCardMemory(2000 + i, static_cast<std::uint8_t>(std::lround(100 * std::sin(6.2831853 * i / 256))));
    }
    // Both sides of everything the card played.
    std::vector<std::int16_t> heardStereo() {
        host().finish();
        std::string wav = readFileBytes(dir / "out.wav");
        std::vector<std::int16_t> s;
        for (std::size_t i = 44; i + 2 <= wav.size(); i += 2)
            s.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) |
                                                  (static_cast<std::uint8_t>(wav[i + 1]) << 8)));
        return s;
    }
    static int largestStep(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int side) {
        int step = 0;
        for (std::size_t f = from; f < to; ++f) step = std::max(step, std::abs(s[2 * f + side] - s[2 * f - 2 + side]));
        return step;
    }
    static int peak(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, int side) {
        int p = 0;
        for (std::size_t f = from; f < to; ++f) p = std::max(p, std::abs(int{s[2 * f + side]}));
        return p;
    }
    // Program time passes as it does in a busy loop, with no event on the way.
    void busy(std::uint64_t microseconds) { platform::busTime(static_cast<unsigned>(microseconds)); }
    // The frame at which what is written now is heard: after the limiter's delay.
    std::uint64_t frameNow() { return now() / platform::kTimePerSample + gus::kLimiterDelay; }
    // The left channel of everything the card played.
    std::vector<std::int16_t> heard() {
        host().finish();
        std::string wav = readFileBytes(dir / "out.wav");
        std::vector<std::int16_t> left;
        for (std::size_t i = 44; i + 4 <= wav.size(); i += 4)
            left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) |
                                                     (static_cast<std::uint8_t>(wav[i + 1]) << 8)));
        return left;
    }
    static bool allZero(const std::vector<std::int16_t>& s, std::uint64_t from, std::uint64_t to) {
        return std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to),
                           [](auto v) { return v == 0; });
    }
    static bool noneZero(const std::vector<std::int16_t>& s, std::uint64_t from, std::uint64_t to) {
        return std::none_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to),
                            [](auto v) { return v == 0; });
    }
    TempDir dir;
};

TEST_F(CardOutputTest, AVolumeChangeIsHeardFromTheMomentItIsWritten) {
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    std::uint64_t started = frameNow();
    busy(3000);
    std::uint64_t silenced = frameNow();
    setVoiceVolume(1, 0);
    busy(6000);
    std::vector<std::int16_t> s = heard();
    ASSERT_GE(s.size(), silenced + 100);
    EXPECT_TRUE(noneZero(s, started + 40, silenced)) << "played at full volume until the write";
    EXPECT_TRUE(allZero(s, silenced + 40, s.size())) << "silent after its glide";
}

TEST_F(CardOutputTest, CardMemoryWrittenUnderARunningVoiceIsHeardOnlyAfterwards) {
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    std::uint64_t started = frameNow();
    busy(3000);
    std::uint64_t before = frameNow();
    for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(1000 + i, 0);
    std::uint64_t after = frameNow();
    busy(6000);
    std::vector<std::int16_t> s = heard();
    ASSERT_GE(s.size(), after + 100);
    EXPECT_TRUE(noneZero(s, started + 40, before)) << "the old bytes until they were overwritten";
    EXPECT_TRUE(allZero(s, after + 2, s.size())) << "the new ones after";
}

TEST_F(CardOutputTest, AOneShotVoiceThatRanOutReadsAsStopped) {
    startVoice(1, VoiceMode::Once, 1000, 1000, 1064, 1024, 0xF000);  // 64 frames long
    busy(3000);  // about 132 frames
    platform::outPort(gusCard.voiceSelectPort, 1);
    platform::outPort(gusCard.registerSelectPort, 0x80);
    EXPECT_TRUE(platform::inPort(gusCard.dataPort8) & gus::control::Stopped);
}

// A voice stopped, started anew or sent to another place while it sounds
// fades out over a glide (a tail of the old sound under the new one), not
// in one frame; the registers show the new state at once.
TEST_F(CardOutputTest, StopsRestartsAndJumpsFadeTheOldSoundOut) {
    struct Case {
        const char* name;
        void (*act)();
        bool runsAfter, silentAfter;
    };
    const Case cases[] = {
        {"stopVoice", [] { stopVoice(1); }, false, true},
        {"startVoice over it", [] { startVoice(1, VoiceMode::Looping, 2000, 2000, 2256, 1024, 0xF000); }, true, false},
        // Half a cycle that ends where the sine crosses zero.
        {"startVoice of a one-shot", [] { startVoice(1, VoiceMode::Once, 2064, 2000, 2128, 1024, 0xF000); }, true,
         true},
        {"setVoicePosition", [] { setVoicePosition(1, 2128); }, true, false},
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> at;  // from a steady tone to the act, per case
    for (const Case& c : cases) {
        startVoice(1, VoiceMode::Looping, 2000, 2000, 2256, 1024, 0xF000);
        std::uint64_t started = frameNow();
        busy(10000);
        std::uint64_t acted = frameNow();
        c.act();
        EXPECT_EQ((gus::gusState.running & 2u) != 0, c.runsAfter) << c.name;
        busy(10000);
        stopVoice(1);
        busy(10000);
        at.push_back({started, acted});
    }
    std::vector<std::int16_t> s = heardStereo();
    for (std::size_t i = 0; i < at.size(); ++i) {
        auto [started, acted] = at[i];
        ASSERT_GE(s.size() / 2, acted + 400);
        // The sine's own steps, and at most a 24th of its level more for the fades.
        int steady = largestStep(s, started + 40, acted, 0), level = peak(s, started + 40, acted, 0);
        EXPECT_LE(largestStep(s, acted, acted + 400, 0), steady + level / 24) << cases[i].name;
        if (cases[i].silentAfter) {
            EXPECT_EQ(peak(s, acted + 70, acted + 400, 0), 0) << cases[i].name;
        }
    }
}

// Above its ceiling the limiter gives way smoothly, and comes back slowly.
TEST_F(CardOutputTest, TheLimiterGivesWaySmoothlyAndComesBackSlowly) {
    // A quiet tone on the left, then loud voices on the right for 100 ms
    // (the gain is the same on both sides).
    setVoicePan(1, 0);
    startVoice(1, VoiceMode::Looping, 2000, 2000, 2256, 1024, 0xD000);
    busy(30000);
    std::uint64_t loud = frameNow();
    for (int v = 2; v <= 8; ++v) {
        setVoicePan(v, 15);
        startVoice(v, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF800);
    }
    busy(100000);
    std::uint64_t quiet = frameNow();
    for (int v = 2; v <= 8; ++v) stopVoice(v);
    busy(2000000);
    std::vector<std::int16_t> s = heardStereo();
    std::size_t end = s.size() / 2;
    int level = peak(s, loud - 600, loud, 0);
    EXPECT_LT(peak(s, loud + 2000, quiet, 0), level / 2) << "the tone goes down with the loud voices";
    EXPECT_LE(peak(s, loud, quiet, 1), static_cast<int>(gus::kLimiterCeiling * 32767) + 1);
    EXPECT_LT(peak(s, quiet + 100, quiet + 1100, 0), level * 9 / 10) << "and comes back slowly";
    EXPECT_EQ(peak(s, end - 4000, end, 0), level) << "but whole";
    int toneStep = largestStep(s, loud - 600, loud, 0);
    EXPECT_LE(largestStep(s, loud, end, 0), toneStep + level / 50) << "without a click";
}

// An upload is five port accesses a byte; where nothing else can happen in
// between, runs of bytes go at once. The card, the clock and what a timer
// interrupt in the middle sees must be what byte-by-byte pokes give.
struct Seen {
    platform::ProgramTime at;
    std::uint8_t registerSelect;
    std::uint32_t memoryAddress;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seenByInterrupts;

void recordingTimerHandler() {
    seenByInterrupts.push_back({platform::host().now(), gus::gusState.registerSelect, gus::gusState.memoryAddress});
    platform::outPort(platform::port::PicCommand, 0x20);
}

TEST_F(CardTest, AnUploadLeavesWhatByteByBytePokesLeave) {
    struct Case {
        const char* name;
        std::uint16_t base;
        std::uint32_t address, count;
        std::uint16_t timerDivisor;  // 0: the power-on rate
        bool voiceRuns, thenStops = false;  // stopped: its tail still sounds over the upload
    };
    const Case cases[] = {
        {"a few bytes", 0x220, 20, 3, 0, false},
        {"a sample's worth, retraces on the way", 0x220, 20, 30000, 0, false},
        {"a timer interrupt every millisecond", 0x220, 5000, 30000, 1193, false},
        {"under a playing voice", 0x220, 3000, 1000, 0, true},
        {"under a tail", 0x220, 3000, 1000, 0, true, true},
        {"round the end of the memory", 0x220, gus::kMemoryBytes - 100, 300, 0, false},
        {"no card", 0, 20, 2000, 1193, false},
    };
    struct After {
        std::vector<std::uint8_t> memory;
        std::uint8_t registerSelect;
        std::uint32_t memoryAddress;
        platform::ProgramTime now;
        std::vector<Seen> seen;
        std::uint64_t rendered;
        std::uint64_t voicePosition;
        std::string wav;  // everything the card played, to the end of the upload and a little after
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        auto run = [&](bool whole) {
            hosts::headless::Options options;
            options.wav = dir / "out.wav";
            platform::MachineConfig config;
            config.soundCardBase = c.base;
            powerOn(config, options);
            gusCard = GusCard{};
            detectCard();
            resetCard();
            // The voice plays the last bytes to go up: their old level until then.
            std::uint32_t last = c.address + c.count - 64;
            for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(last + i, 100);
            if (c.voiceRuns) startVoice(1, VoiceMode::Looping, last, last, last + 64, 700, 0xF000);
            if (c.thenStops) platform::busTime(500);  // heard, so that it leaves a tail
            if (c.thenStops) stopVoice(1);
            seenByInterrupts.clear();
            platform::timer::setInterruptVector(platform::timer::kTimerVector, recordingTimerHandler);
            platform::outPort(platform::port::PitCommand, 0x36);
            platform::outPort(platform::port::PitChannel0, static_cast<std::uint8_t>(c.timerDivisor));
            platform::outPort(platform::port::PitChannel0, static_cast<std::uint8_t>(c.timerDivisor >> 8));
            if (whole) {
                uploadBytes(bytes.data(), c.address, c.count);
            } else {
                for (std::uint32_t i = 0; i < c.count; ++i) pokeCardMemory(c.address + i, bytes[i]);
            }
            const gus::GusState& g = gus::gusState;
            After a{g.memory,         g.registerSelect,        g.memoryAddress,      now(),
                    seenByInterrupts, host().framesRendered(), g.voices[1].position, {}};
            platform::busTime(1000);
            host().finish();
            a.wav = readFileBytes(dir / "out.wav");
            return a;
        };
        After poked = run(false), uploaded = run(true);
        EXPECT_TRUE(poked.memory == uploaded.memory) << c.name;
        EXPECT_EQ(poked.registerSelect, uploaded.registerSelect) << c.name;
        EXPECT_EQ(poked.memoryAddress, uploaded.memoryAddress) << c.name;
        EXPECT_EQ(poked.now, uploaded.now) << c.name;
        EXPECT_TRUE(poked.seen == uploaded.seen)
            << c.name << ": " << poked.seen.size() << " interrupts poked, " << uploaded.seen.size() << " uploaded";
        EXPECT_EQ(poked.rendered, uploaded.rendered) << c.name;
        EXPECT_EQ(poked.voicePosition, uploaded.voicePosition) << c.name;
        EXPECT_TRUE(poked.wav == uploaded.wav) << c.name;
        if (c.timerDivisor && c.base) {
            EXPECT_GT(poked.seen.size(), 1u) << c.name << ": interrupts on the way";
        }
    }
}

}  // namespace
