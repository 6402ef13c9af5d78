// What the card puts out, beside libopenmpt (its default settings) on the
// same modules: no more clicks than it has, the same loudness within 3 dB,
// and never a sample at full scale, even with the game's effects on top.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "hosts/session/script.h"
#include "platform/dos.h"
#include "platform/gus.h"
#include "platform/gus_mixer.h"
#include "shell/program.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "tests/sound/mod_file.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

using Samples = std::vector<std::int16_t>;  // interleaved left, right

constexpr int kRate = 44100;

// The WAV's samples from the first one that is not silent: ours starts after
// the module's upload, libopenmpt's at once.
Samples fromFirstSound(Samples s) {
    auto first = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; });
    s.erase(s.begin(), s.begin() + ((first - s.begin()) & ~1L));
    return s;
}

Samples wavSamples(const std::string& wav) {
    Samples s;
    for (std::size_t i = 44; i + 2 <= wav.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(std::uint8_t(wav[i]) | (std::uint8_t(wav[i + 1]) << 8)));
    return s;
}

Samples openmpt(const std::string& bytes, double seconds) {
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(mod, nullptr);
    Samples s(2 * static_cast<std::size_t>(seconds * kRate));
    if (!mod) return s;
    openmpt_module_set_repeat_count(mod, -1);
    for (std::size_t done = 0; done < s.size() / 2;) {
        std::size_t n = openmpt_module_read_interleaved_stereo(
            mod, kRate, std::min<std::size_t>(4096, s.size() / 2 - done), s.data() + 2 * done);
        if (n == 0) break;
        done += n;
    }
    openmpt_module_destroy(mod);
    return fromFirstSound(s);
}

// A click: a step from one sample to the next more than four times the
// largest step within 16 frames either side of it (and above 64, so that
// the last bits of a fade do not count). Tones, drums and the edges of a
// square wave step much the same from frame to frame; a note cut off, or a
// jump to another place in a sample, is one step that stands alone.
int clicks(const Samples& s) {
    constexpr std::size_t kNear = 16;
    std::size_t frames = s.size() / 2;
    std::vector<int> step(frames, 0);
    for (std::size_t f = 1; f < frames; ++f)
        step[f] = std::max(std::abs(s[2 * f] - s[2 * f - 2]), std::abs(s[2 * f + 1] - s[2 * f - 1]));
    int count = 0;
    for (std::size_t f = kNear + 1; f + kNear < frames; ++f) {
        int near = 0;
        for (std::size_t k = f - kNear; k <= f + kNear; ++k)
            if (k != f) near = std::max(near, step[k]);
        if (step[f] > 4 * near + 64) ++count;
    }
    return count;
}

double rmsDb(const Samples& s, double seconds) {
    std::size_t n = std::min(s.size(), 2 * static_cast<std::size_t>(seconds * kRate));
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / static_cast<double>(n) / (32768.0 * 32768.0));
}

int fullScale(const Samples& s) {
    return static_cast<int>(
        std::count_if(s.begin(), s.end(), [](std::int16_t v) { return v == 32767 || v == -32768; }));
}

// What the limiter did, from its own gain block by block: how long it held
// the mix more than 1 dB and 3 dB down, the deepest it went, how many
// times it acted and for how long each time.
struct LimiterFigures {
    std::uint64_t blocks = 0, over1Db = 0, over3Db = 0, acted = 0, blocksActing = 0;
    float deepest = 1;
    bool acting = false;
    double deepestDb() const { return deepest < 1 ? -20 * std::log10(double(deepest)) : 0.0; }
    double share(std::uint64_t of, std::uint64_t frames) const {
        return double(of * platform::gus::kLimiterBlock) / double(frames);
    }
    double meanDipMs() const {
        return acted ? 1000.0 * double(blocksActing * platform::gus::kLimiterBlock) / double(acted) / kRate : 0;
    }
};
LimiterFigures watched;

void watchLimiter(float gain) {
    LimiterFigures& w = watched;
    ++w.blocks;
    w.deepest = std::min(w.deepest, gain);
    w.over1Db += gain < 0.8913f;  // 10^(-1/20)
    w.over3Db += gain < 0.7079f;
    // Acting: more than 0.1 dB down (the last of a release takes long to reach 1).
    bool acting = gain < 0.9886f;
    w.blocksActing += acting;
    w.acted += acting && !w.acting;
    w.acting = acting;
}

// Watches the limiter from here to the end of the scope.
struct LimiterWatched {
    LimiterWatched() {
        watched = {};
        platform::gus::limiterWatch = watchLimiter;
    }
    ~LimiterWatched() { platform::gus::limiterWatch = nullptr; }
};

class Output : public MachineTest {
protected:
    // The module through the game's own loader, player and card, as the
    // headless host records it.
    Samples ours(const std::string& bytes, double seconds) {
        hosts::headless::Options options;
        options.wav = dir / "out.wav";
        platform::MachineConfig config;
        config.soundCardBase = 0x220;
        powerOn(config, options);
        dir.write("o.mod", bytes);
        platform::dos::setWorkingDirectory(dir.path());
        sound::detectCard();
        sound::resetCard();
        sound::initPlayer();
        EXPECT_EQ(sound::loadModule("o.mod", false), 0);
        sound::modPlayer.musicVolume = 15;  // as every screen sets it after a load
        sound::startMusic();
        host().advanceTo(now() + static_cast<platform::ProgramTime>((seconds + 0.5) * platform::kTimePerSecond));
        sound::stopMusic();
        host().finish();
        Samples s = fromFirstSound(wavSamples(readFileBytes(dir / "out.wav")));
        s.resize(std::min(s.size(), 2 * static_cast<std::size_t>(seconds * kRate)));
        return s;
    }
    TempDir dir;
};

// A soft tone (a sine of a few partials) looped over four whole cycles.
void toneSample(ModFile& m, int s, int volume = 64) {
    m.sample(s, 128, 0, 128, static_cast<std::uint8_t>(volume));
    std::string& d = m.sampleData[s - 1];
    for (std::size_t i = 0; i < d.size(); ++i) {
        double t = 6.2831853 * 4 * double(i) / double(d.size());
        d[i] = static_cast<char>(std::lround(90 * std::sin(t) + 20 * std::sin(2 * t)));
    }
}

// Notes restarting over sounding notes, each way the card can be told to:
// a new note (startVoice), a retrigger (a jump of the position), a sample
// offset, a cut (stopVoice) and the next note, another sample.
struct Restarts {
    const char* name;
    void (*cells)(ModFile&);
};

const Restarts kRestarts[] = {
    {"the same note every beat",
     [](ModFile& m) {
         for (int p = 0; p < 2; ++p)
             for (int row = 0; row < 64; row += 4) m.cell(p, row, 1, row % 8 ? 320 : 428, 1);
     }},
    {"retriggers",
     [](ModFile& m) {
         for (int p = 0; p < 2; ++p) m.cell(p, 0, 0, 254, 1, 0xE, 0x95);
     }},
    {"sample offsets",
     [](ModFile& m) {
         for (int p = 0; p < 2; ++p)
             for (int row = 0; row < 64; row += 2) m.cell(p, row, 2, 339, 2, 0x9, static_cast<std::uint8_t>(row % 3));
     }},
    {"cuts and notes",
     [](ModFile& m) {
         for (int p = 0; p < 2; ++p)
             for (int row = 0; row < 64; row += 4) {
                 m.cell(p, row, 3, 285, 1);
                 // The sample number makes it a cut at once, a row or two in.
                 m.cell(p, row + 1 + row / 4 % 3, 3, 0, 1, 0xE, 0xC0);
             }
     }},
    {"two samples in turn",
     [](ModFile& m) {
         for (int p = 0; p < 2; ++p)
             for (int row = 0; row < 64; row += 3) m.cell(p, row, 0, 381, static_cast<std::uint8_t>(1 + row % 2));
     }},
};

std::string restartModule(const Restarts& r) {
    ModFile m;
    m.song({0, 1}, 2);
    toneSample(m, 1);
    toneSample(m, 2, 40);
    r.cells(m);
    return m.file(2);
}

TEST_F(Output, RestartsOverSoundingNotesClickNoMoreThanInLibopenmpt) {
    for (const Restarts& r : kRestarts) {
        std::string file = restartModule(r);
        int here = clicks(ours(file, 15)), there = clicks(openmpt(file, 15));
        std::printf("[ measure  ] %s: %d clicks here, %d in libopenmpt\n", r.name, here, there);
        EXPECT_LE(here, there) << r.name;
    }
}

// A loop that ends inside its sample wraps as smoothly as one that ends at
// the sample's end: the card blends toward the loop's first byte, not the
// byte after the loop (which the loader leaves where it was). The same
// sine loop both ways, the inner one followed by bytes far from where the
// loop begins; a low note and a high one.
int largestStep(const Samples& s) {
    int step = 0;
    for (std::size_t i = 2; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 2]));
    return step;
}

std::string loopModule(bool inner, std::uint16_t period) {
    ModFile m;
    m.song({0}, 1);
    m.sample(1, inner ? 256 : 128, 32, 96);  // loop over bytes 64..255: three cycles of a sine
    std::string& d = m.sampleData[0];
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<char>(i < 256 ? std::lround(100 * std::sin(6.2831853 * double(i) / 64)) : -100);
    m.cell(0, 0, 0, period, 1);
    return m.file(1);
}

TEST_F(Output, LoopsThatEndInsideTheirSampleWrapAsSmoothlyAsThoseThatEndAtIt) {
    for (std::uint16_t period : {428, 113}) {
        Samples atEnd = ours(loopModule(false, period), 4), inside = ours(loopModule(true, period), 4);
        atEnd.erase(atEnd.begin(), atEnd.begin() + 2 * 4410);  // from a tenth of a second on
        inside.erase(inside.begin(), inside.begin() + 2 * 4410);
        int stepAtEnd = largestStep(atEnd), stepInside = largestStep(inside);
        std::printf("[ measure  ] period %d: largest step %d with the loop at the end, %d inside; clicks %d, %d\n",
                    period, stepAtEnd, stepInside, clicks(atEnd), clicks(inside));
        ASSERT_GT(stepAtEnd, 0);
        EXPECT_LE(stepInside, 2 * stepAtEnd) << "period " << period;
        EXPECT_EQ(clicks(inside), 0) << "period " << period;
    }
}

// Oktalyzer's "OCTA" and "OKTA" and Octalyser's "CD81" are laid out as
// "8CHN" is, as libopenmpt reads them too: the same module under each tag
// plays the same bytes, its last channels included.
TEST_F(Output, OctaOktaAndCd81PlayAs8chnDoes) {
    auto tagged = [](const char* tag, int notes = 8) {
        ModFile m(tag, 8);
        m.song({0}, 1);
        toneSample(m, 1);
        for (int c = 0; c < notes; ++c) m.cell(0, c, c, static_cast<std::uint16_t>(214 + 30 * c), 1);
        return m.file(1);
    };
    Samples eight = ours(tagged("8CHN"), 2);
    ASSERT_FALSE(ours(tagged("8CHN", 7), 2) == eight) << "the eighth channel is heard";
    for (const char* tag : {"OCTA", "OKTA", "CD81"}) {
        std::string file = tagged(tag);
        EXPECT_TRUE(ours(file, 2) == eight) << tag;
        openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mod, nullptr) << tag;
        EXPECT_EQ(openmpt_module_get_num_channels(mod), 8) << tag;
        openmpt_module_destroy(mod);
    }
}

// A fade out of a held note is not a click, nor are the sample's own steps:
// the measure does not count what is meant to be heard.
TEST(ClickMeasure, CountsALoneStepAndNothingElse) {
    Samples tone;
    for (int f = 0; f < 4000; ++f) {
        auto v = static_cast<std::int16_t>(2000 * std::sin(f * 0.05) * std::min(1.0, (4000 - f) / 32.0));
        tone.insert(tone.end(), {v, v});
    }
    EXPECT_EQ(clicks(tone), 0) << "a tone with a 32-frame fade at its end";
    Samples square;
    for (int f = 0; f < 4000; ++f) {
        int phase = f % 100, edge = std::min(phase % 50, 5);  // each edge 6,000 down or up in five steps
        auto v = static_cast<std::int16_t>((phase < 50 ? -1 : 1) * (3000 - 1200 * edge));
        square.insert(square.end(), {v, v});
    }
    EXPECT_EQ(clicks(square), 0) << "a square wave, its edges interpolated over 5 frames";
    Samples cut = tone;
    std::fill(cut.begin() + 2 * 2000, cut.end(), 0);
    EXPECT_EQ(clicks(cut), 1) << "the tone cut off in the middle";
}

const char* const kGameModules[] = {"tp2.mod", "Game.mod", "banana.mod"};

// The music alone never reaches the limiter: a whole pass of each song
// (the longest, "Game.mod", takes about two minutes) leaves its gain at 1.
TEST_F(Output, GameModulesClickNoMoreSitWithin3DbOfLibopenmptAndNeverReachTheLimiter) {
    for (const char* name : kGameModules) {
        std::string file = readFileBytes(std::filesystem::path(PLUMPEDAL_DATA_DIR) / name);
        LimiterWatched watch;
        Samples a = ours(file, 150), b = openmpt(file, 30);
        a.resize(2 * 30 * kRate);
        double here = rmsDb(a, 30), there = rmsDb(b, 30);
        int clicksHere = clicks(a), clicksThere = clicks(b);
        std::printf(
            "[ measure  ] %s: %.1f dBFS here, %.1f dBFS in libopenmpt; %d clicks here, %d there; %d at full "
            "scale; the limiter %.1f dB down at the deepest\n",
            name, here, there, clicksHere, clicksThere, fullScale(a), watched.deepestDb());
        EXPECT_NEAR(here, there, 3.0) << name;
        EXPECT_LE(clicksHere, clicksThere) << name;
        EXPECT_EQ(fullScale(a), 0) << name;
        EXPECT_EQ(watched.deepest, 1.0f) << name;
    }
}

// The whole program with its music and effects, as plumpedal-headless
// plays it (in this process, so the limiter can be watched): the intro,
// the menu, four levels of jumps, a name, the hi-score screen, quit.
class WholeSessionSound : public MachineTest {
protected:
    int play(const std::filesystem::path& data, const std::string& keys, std::uint64_t until) {
        hosts::headless::Options options;
        options.dataDir = data;
        options.until = until;
        options.wav = data / "session.wav";
        std::istringstream in(keys);
        platform::MachineConfig config;
        config.workingDirectory = data;
        powerOn(config, options, hosts::session::parseScript(in, "keys"));
        int exitCode = 0;
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            exitCode = e.code;
        } catch (const hosts::headless::RunCut&) {}
        host().finish();
        platform::dos::closeAllFiles();
        return exitCode;
    }
};

TEST_F(WholeSessionSound, TheLimiterSeldomActsNothingReachesFullScaleTheIntroAsLoudAsLibopenmpt) {
    TempDir data;
    for (const auto& f : std::filesystem::directory_iterator(PLUMPEDAL_DATA_DIR))
        std::filesystem::copy_file(f.path(), data / f.path().filename().string());
    // Scores nobody is below, so the game's result is placed and a name asked.
    std::string table;
    for (int e = 0; e < 10; ++e) table += std::string("\1x") + std::string(39, '\0') + std::string("\0\x80\1", 3);
    data.write("Snurrbas.hi", table.substr(0, 432));
    std::ostringstream keys;
    keys << "2400 tap Enter\n2430 tap Enter\n2700 press LCtrl\n";
    for (int t = 2750, i = 0; t < 42000; t += 400, ++i) {
        const char* key = i % 2 ? "Left" : "Right";
        keys << t << " press " << key << "\n" << t + 300 << " release " << key << "\n";
    }
    keys << "42050 release LCtrl\n42100 type Sound\n42200 tap Enter\n44400 tap Esc\n44900 tap Esc\n";
    LimiterWatched watch;
    ASSERT_EQ(play(data.path(), keys.str(), 46000), 1);
    Samples session = wavSamples(readFileBytes(data / "session.wav"));
    ASSERT_GT(session.size(), 2u * 600 * kRate) << "ten minutes and more";
    EXPECT_EQ(fullScale(session), 0);
    const LimiterFigures& w = watched;
    std::uint64_t frames = session.size() / 2;
    std::printf(
        "[ measure  ] whole session, %.0f s: the limiter acted %llu times (%.0f ms each), more than 1 dB "
        "down %.2f %% of the time, 3 dB %.2f %%, %.1f dB at the deepest\n",
        double(frames) / kRate, static_cast<unsigned long long>(w.acted), w.meanDipMs(),
        100 * w.share(w.over1Db, frames), 100 * w.share(w.over3Db, frames), w.deepestDb());
    EXPECT_LE(w.share(w.over1Db, frames), 0.02);
    EXPECT_LE(w.deepestDb(), 4.0);
    // The intro's song from its first note, 20 s, before the game's effects.
    double here = rmsDb(fromFirstSound(session), 20);
    double there = rmsDb(openmpt(readFileBytes(data / "tp2.mod"), 20), 20);
    std::printf("[ measure  ] whole session: peak %d; intro %.1f dBFS here, %.1f dBFS in libopenmpt\n",
                static_cast<int>(*std::max_element(session.begin(), session.end(),
                                                   [](int x, int y) { return std::abs(x) < std::abs(y); })),
                here, there);
    EXPECT_NEAR(here, there, 3.0);
}

}  // namespace
