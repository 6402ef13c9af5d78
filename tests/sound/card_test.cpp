#include "platform/gus.h"

#include <algorithm>

#include "platform/host.h"
#include "platform/ports.h"
#include "sound/gus_card.h"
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
        gusCard = GusCard{};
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

TEST_F(CardTest, VolumeDoublesPerExponentStepAndZeroIsSilent) {
    EXPECT_EQ(gus::volumeGain(0), 0.0f);
    EXPECT_FLOAT_EQ(gus::volumeGain(0xE000) * 2, gus::volumeGain(0xF000));
    EXPECT_GT(gus::volumeGain(0xD1C4), gus::volumeGain(0xD000));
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
        // A square wave of 64 bytes at 1000.
        for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(1000 + i, i < 32 ? 100 : static_cast<std::uint8_t>(-100));
    }
    std::vector<std::int16_t> play(std::size_t frames) {
        std::vector<std::int16_t> out(2 * frames);
        gus::render(out.data(), frames);
        return out;
    }
    static int nonZero(const std::vector<std::int16_t>& s, std::size_t from = 0) {
        return static_cast<int>(std::count_if(s.begin() + static_cast<long>(from), s.end(), [](auto v) { return v != 0; }));
    }
};

TEST_F(VoiceTest, OneShotVoicePlaysToItsEndAndStops) {
    startVoice(1, VoiceMode::Once, 1000, 1000, 1064, 1024, 0xF000);  // one byte per frame
    std::vector<std::int16_t> s = play(200);
    EXPECT_GT(nonZero(s), 100);
    EXPECT_EQ(nonZero(s, 2 * 70), 0) << "silent after its 64 bytes";
    EXPECT_TRUE(gus::gusState.voices[1].control & gus::control::Stopped);
}

TEST_F(VoiceTest, LoopingVoiceGoesOnAndStopVoiceSilencesIt) {
    startVoice(2, VoiceMode::Looping, 1000, 1000, 1064, 3000, 0xF000);
    EXPECT_GT(nonZero(play(2000), 2 * 1900), 150);
    stopVoice(2);
    EXPECT_EQ(nonZero(play(100)), 0);
    EXPECT_EQ(gus::gusState.voices[2].volume, 0);
}

TEST_F(VoiceTest, PanSendsAVoiceLeftOrRight) {
    startVoice(3, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    setVoicePan(3, 0);
    std::vector<std::int16_t> s = play(64);
    long left = 0, right = 0;
    for (std::size_t i = 0; i < s.size(); i += 2) left += std::abs(s[i]), right += std::abs(s[i + 1]);
    EXPECT_GT(left, 1000);
    EXPECT_EQ(right, 0);
}

TEST_F(VoiceTest, FullMixOfFourteenLoudVoicesIsLimitedNotWrapped) {
    for (int v = 1; v <= 14; ++v) startVoice(v, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xFFF0);
    std::vector<std::int16_t> s = play(64);
    EXPECT_EQ(s[2 * 16], 32767);        // the first half of the wave, clipped at the top
    EXPECT_EQ(s[2 * 44], -32768);       // the second half at the bottom, never wrapped round
}

TEST_F(VoiceTest, StartsAndVolumeChangesGlideInsteadOfClicking) {
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    std::vector<std::int16_t> s = play(64);
    EXPECT_LT(std::abs(s[0]), std::abs(s[2 * 20])) << "comes up from silence";
    EXPECT_EQ(s[2 * 40], s[2 * 41]) << "then holds the volume";
    setVoiceVolume(1, 0);
    s = play(64);
    EXPECT_NE(s[0], 0) << "fades out over the first frames";
    EXPECT_EQ(s[2 * 40], 0);
}

TEST_F(VoiceTest, OutputDoesNotDependOnHowTheFramesAreCut) {
    // Glides cross the cuts: a start from silence, then a volume and pan
    // change a few frames in, a second voice starting in the middle.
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
        return all;
    };
    std::vector<std::int16_t> whole = session(1000);
    for (std::size_t chunk : {1, 3, 7, 16, 31})
        EXPECT_EQ(session(chunk), whole) << "cut every " << chunk << " frames";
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
        headless::Options options;
        options.wav = dir / "out.wav";
        platform::MachineConfig config;
        config.soundCardBase = 0x220;
        powerOn(config, options);
        gusCard = GusCard{};
        detectCard();
        resetCard();
        for (std::uint32_t i = 0; i < 64; ++i) pokeCardMemory(1000 + i, 100);  // a steady level
    }
    // Program time passes as it does in a busy loop, with no event on the way.
    void busy(std::uint64_t microseconds) { platform::busTime(static_cast<unsigned>(microseconds)); }
    std::uint64_t frameNow() { return now() / platform::kTimePerSample; }
    // The left channel of everything the card played.
    std::vector<std::int16_t> heard() {
        host().finish();
        std::string wav = readFileBytes(dir / "out.wav");
        std::vector<std::int16_t> left;
        for (std::size_t i = 44; i + 4 <= wav.size(); i += 4)
            left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) | (static_cast<std::uint8_t>(wav[i + 1]) << 8)));
        return left;
    }
    static bool allZero(const std::vector<std::int16_t>& s, std::uint64_t from, std::uint64_t to) {
        return std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to), [](auto v) { return v == 0; });
    }
    static bool noneZero(const std::vector<std::int16_t>& s, std::uint64_t from, std::uint64_t to) {
        return std::none_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to), [](auto v) { return v == 0; });
    }
    TempDir dir;
};

TEST_F(CardOutputTest, AVolumeChangeIsHeardFromTheMomentItIsWritten) {
    startVoice(1, VoiceMode::Looping, 1000, 1000, 1064, 1024, 0xF000);
    std::uint64_t started = frameNow();
    busy(3000);
    std::uint64_t silenced = frameNow();
    setVoiceVolume(1, 0);
    busy(3000);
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
    busy(3000);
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

}  // namespace
