// What the card puts out, beside libopenmpt (its default settings) on the
// same modules: no more clicks than it has, never a sample at full scale,
// and a limiter that seldom acts, even with the game's effects on top.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/play_state.h"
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

// The deepest the limiter went while it was watched (1: it never acted).
float deepestGain = 1;
void watchDeepest(float gain) { deepestGain = std::min(deepestGain, gain); }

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
// The level beside libopenmpt's is shown, not held to it: the game's mix
// leaves the effects room over the music.
TEST_F(Output, GameModulesClickNoMoreThanInLibopenmptAndNeverReachTheLimiter) {
    for (const char* name : kGameModules) {
        std::string file = readFileBytes(std::filesystem::path(PLUMPEDAL_DATA_DIR) / name);
        deepestGain = 1;
        platform::gus::limiterWatch = watchDeepest;
        Samples a = ours(file, 150);
        platform::gus::limiterWatch = nullptr;
        Samples b = openmpt(file, 30);
        a.resize(2 * 30 * kRate);
        double here = rmsDb(a, 30), there = rmsDb(b, 30);
        int clicksHere = clicks(a), clicksThere = clicks(b);
        std::printf(
            "[ measure  ] %s: %.1f dBFS here, %.1f dBFS in libopenmpt; %d clicks here, %d there; %d at full "
            "scale; the limiter %.1f dB down at the deepest\n",
            name, here, there, clicksHere, clicksThere, fullScale(a),
            deepestGain < 1 ? -20 * std::log10(double(deepestGain)) : 0.0);
        EXPECT_LE(clicksHere, clicksThere) << name;
        EXPECT_EQ(fullScale(a), 0) << name;
        EXPECT_EQ(deepestGain, 1.0f) << name;
    }
}

// The whole program with its music and effects, as plumpedal-headless
// plays it (in this process, so the limiter can be watched). What counts is
// level play: the frames of the four levels, from the first of each to its
// last, found by the player's motion (it hops without pause in play and
// stands still everywhere else); the jingles, pauses and joke screens
// between the levels are not play.
struct Player {
    std::string name;
    std::string keys;
    std::uint64_t until;
    int difficulty;
};

// Scores nobody is below, so every game's result is placed and a name asked.
std::string tableEveryonePlaces() {
    std::string table;
    for (int e = 0; e < 10; ++e) table += std::string("\1x") + std::string(39, '\0') + std::string("\0\x80\1", 3);
    return table.substr(0, 432);
}

// The whole intro, the menu, four levels at the first difficulty with Ctrl
// held (a jump every hop), running right and left in turns, a name, the
// hi-score screen, quit.
Player scriptedPlayer() {
    std::ostringstream keys;
    keys << "2400 tap Enter\n2430 tap Enter\n2700 press LCtrl\n";
    for (int t = 2750, i = 0; t < 42000; t += 400, ++i) {
        const char* key = i % 2 ? "Left" : "Right";
        keys << t << " press " << key << "\n" << t + 300 << " release " << key << "\n";
    }
    keys << "42050 release LCtrl\n42100 type Sound\n42200 tap Enter\n44400 tap Esc\n44900 tap Esc\n";
    return {"the scripted session", keys.str(), 46000, 1};
}

// A player of chance, the same for the same seed: it cuts the intro short,
// starts a game at the difficulty given and plays until `playFor` retraces
// have passed (by then four levels are over): either Ctrl held for a few
// seconds at a time with short breaks, and the arrows for a moment each, in
// any order. Then a name, the hi-score screen, quit. (std::mt19937's numbers
// are the same in every standard library; its distributions are not, so
// none is used.)
Player randomPlayer(unsigned seed, int difficulty, int playFor = 40000) {
    std::mt19937 random(seed);
    auto between = [&](int low, int high) { return low + static_cast<int>(random() % unsigned(high - low + 1)); };
    std::vector<std::pair<int, std::string>> events;  // retrace, what
    auto tap = [&](int t, const char* key) {
        events.push_back({t, std::string("press ") + key});
        events.push_back({t + 2, std::string("release ") + key});
    };
    tap(575, "Space");
    tap(700, "Enter");
    for (int d = 1; d < difficulty; ++d) tap(700 + 12 * d, "Down");
    tap(760, "Enter");
    const int start = 1160, end = start + playFor;
    for (int t = start; t < end;) {
        const char* ctrl = random() % 2 ? "LCtrl" : "RCtrl";
        int held = between(200, 3000);
        events.push_back({t, std::string("press ") + ctrl});
        t = std::min(t + held, end);
        events.push_back({t, std::string("release ") + ctrl});
        t += between(10, 150);
    }
    for (int t = start; t < end;) {
        const char* arrow = random() % 2 ? "Left" : "Right";
        int held = between(20, 400);
        events.push_back({t, std::string("press ") + arrow});
        t = std::min(t + held, end);
        events.push_back({t, std::string("release ") + arrow});
        t += between(0, 80);
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ostringstream keys;
    for (const auto& [t, what] : events) keys << t << " " << what << "\n";
    keys << end + 50 << " type Sound\n" << end + 150 << " tap Enter\n";
    keys << end + 2350 << " tap Esc\n" << end + 2850 << " tap Esc\n";
    return {"a random player, seed " + std::to_string(seed) + ", difficulty " + std::to_string(difficulty), keys.str(),
            static_cast<std::uint64_t>(end + 4000), difficulty};
}

// What the limiter did, retrace by retrace: each block's gain goes to the
// retrace its frames were rendered in (within a render's 1,024 frames).
struct ByRetrace {
    std::uint64_t blocks = 0, over1Db = 0, over3Db = 0, acted = 0;
    float deepest = 1;
    double share(std::uint64_t of) const { return blocks ? double(of) / double(blocks) : 0.0; }
    double deepestDb() const { return deepest < 1 ? -20 * std::log10(double(deepest)) : 0.0; }
    std::string figures() const {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the limiter acted %llu times, more than 1 dB down %.2f %% of the time, 3 dB %.2f %%, %.1f dB "
                      "at the deepest",
                      static_cast<unsigned long long>(acted), 100 * share(over1Db), 100 * share(over3Db), deepestDb());
        return text;
    }
};
std::vector<ByRetrace> byRetrace;

ByRetrace add(std::size_t from, std::size_t to) {
    ByRetrace sum;
    for (std::size_t r = from; r <= to && r < byRetrace.size(); ++r) {
        const ByRetrace& b = byRetrace[r];
        sum.blocks += b.blocks, sum.over1Db += b.over1Db, sum.over3Db += b.over3Db, sum.acted += b.acted;
        sum.deepest = std::min(sum.deepest, b.deepest);
    }
    return sum;
}

const platform::Host* watchedHost = nullptr;
bool wasActing = false;

void watchByRetrace(float gain) {
    auto r = static_cast<std::size_t>(watchedHost->framesRendered() / platform::kSamplesPerRetrace);
    if (r >= byRetrace.size()) byRetrace.resize(r + 1);
    ByRetrace& b = byRetrace[r];
    ++b.blocks;
    b.deepest = std::min(b.deepest, gain);
    b.over1Db += gain < 0.8913f;  // 10^(-1/20)
    b.over3Db += gain < 0.7079f;
    // Acting: more than 0.1 dB down (the last of a release takes long to reach 1).
    bool acting = gain < 0.9886f;
    b.acted += acting && !wasActing;
    wasActing = acting;
}

class WholeSessionSound : public MachineTest {
protected:
    // Plays the session; `moved` marks the retraces at which the player had
    // moved since the one before.
    int play(const std::filesystem::path& data, const Player& player, std::vector<bool>& moved) {
        hosts::headless::Options options;
        options.dataDir = data;
        options.until = player.until;
        options.wav = data / "session.wav";
        std::istringstream in(player.keys);
        platform::MachineConfig config;
        config.workingDirectory = data;
        powerOn(config, options, hosts::session::parseScript(in, "keys"));
        moved.assign(player.until + 1, false);
        auto last = std::make_tuple(0, 0, 0, 0, 0);
        host().onRetrace = [&](std::uint64_t n) {
            const game::Player& p = game::playState.player;
            auto now = std::make_tuple(p.x, p.hopOffset, p.hopVelocity, p.jumpHeight, p.jumpVelocity);
            if (n < moved.size() && now != last && n > 1) moved[n] = true;
            last = now;
        };
        byRetrace.assign(player.until + 2, {});
        watchedHost = &host();
        wasActing = false;
        platform::gus::limiterWatch = watchByRetrace;
        int exitCode = 0;
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            exitCode = e.code;
        } catch (const hosts::headless::RunCut&) {}
        host().finish();
        platform::gus::limiterWatch = nullptr;
        host().onRetrace = nullptr;
        platform::dos::closeAllFiles();
        return exitCode;
    }
};

// The stretches of play: retraces at which the player moved, joined over
// gaps of a few retraces (a frame may pass without a tick), a second long
// at least (a level's reset moves the player once).
std::vector<std::pair<std::size_t, std::size_t>> levelWindows(const std::vector<bool>& moved) {
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    for (std::size_t r = 0; r < moved.size(); ++r) {
        if (!moved[r]) continue;
        if (!windows.empty() && r - windows.back().second <= 4) {
            windows.back().second = r;
        } else {
            windows.push_back({r, r});
        }
    }
    std::erase_if(windows, [](const auto& w) { return w.second - w.first < 70; });
    return windows;
}

// The limiter is a safety net that seldom catches anything: over level
// play, more than 1 dB down at most 0.5 % of the time and never deeper than
// 4 dB, for the scripted session and for players of chance at every
// difficulty; nothing anywhere in the session reaches full scale.
TEST_F(WholeSessionSound, InLevelPlayTheLimiterSeldomActsAndNothingReachesFullScale) {
    const Player players[] = {scriptedPlayer(), randomPlayer(1, 1), randomPlayer(2, 2), randomPlayer(3, 3)};
    const char* keep = std::getenv("PLUMPEDAL_KEEP_SOUND");  // a folder for each session's WAV and windows
    for (const Player& player : players) {
        SCOPED_TRACE(player.name);
        TempDir data;
        for (const auto& f : std::filesystem::directory_iterator(PLUMPEDAL_DATA_DIR))
            std::filesystem::copy_file(f.path(), data / f.path().filename().string());
        data.write("Snurrbas.hi", tableEveryonePlaces());
        std::vector<bool> moved;
        ASSERT_EQ(play(data.path(), player, moved), 1) << "the session ends by the menu's quit";
        Samples session = wavSamples(readFileBytes(data / "session.wav"));
        EXPECT_EQ(fullScale(session), 0);

        auto windows = levelWindows(moved);
        ASSERT_EQ(windows.size(), 4u) << "four levels played";
        EXPECT_EQ(game::playState.level, 5) << "and all four finished";
        EXPECT_EQ(game::playState.difficulty, player.difficulty);
        ByRetrace level, whole = add(0, byRetrace.size() - 1);
        std::uint64_t retraces = 0;
        double sum = 0;
        std::uint64_t values = 0;
        std::string shown;
        for (auto [from, to] : windows) {
            retraces += to - from + 1;
            ByRetrace b = add(from, to);
            level.blocks += b.blocks, level.over1Db += b.over1Db, level.over3Db += b.over3Db, level.acted += b.acted;
            level.deepest = std::min(level.deepest, b.deepest);
            // The card's output comes kLimiterDelay frames after the retrace's.
            std::size_t first = from * platform::kSamplesPerRetrace + platform::gus::kLimiterDelay,
                        last = (to + 1) * platform::kSamplesPerRetrace + platform::gus::kLimiterDelay;
            for (std::size_t i = 2 * first; i < 2 * last && i < session.size(); ++i, ++values)
                sum += double(session[i]) * session[i];
            shown += " " + std::to_string(from) + "-" + std::to_string(to);
        }
        double seconds = double(retraces) / 70;
        std::printf("[ measure  ] %s: level play %.0f s (retraces%s) at %.1f dBFS: %s\n", player.name.c_str(), seconds,
                    shown.c_str(), 10 * std::log10(sum / double(values) / (32768.0 * 32768.0)),
                    level.figures().c_str());
        std::printf("[ measure  ] %s: the whole session, %.0f s: %s; peak %d\n", player.name.c_str(),
                    double(session.size() / 2) / kRate, whole.figures().c_str(),
                    static_cast<int>(*std::max_element(session.begin(), session.end(),
                                                       [](int x, int y) { return std::abs(x) < std::abs(y); })));
        EXPECT_NEAR(double(level.blocks) * platform::gus::kLimiterBlock / kRate, seconds, 0.01 * seconds)
            << "every block of level play is watched";
        EXPECT_LE(level.share(level.over1Db), 0.005);
        EXPECT_LE(level.deepestDb(), 4.0);
        if (keep) {
            std::string stem =
                (std::filesystem::path(keep) / ("session-" + std::to_string(&player - players))).string();
            std::filesystem::copy_file(data / "session.wav", stem + ".wav",
                                       std::filesystem::copy_options::overwrite_existing);
            std::ofstream(stem + ".windows") << player.name << "\n" << shown << "\n";
        }
    }
}

}  // namespace
