// resetProgram: whatever a run left in the program's variables, they are as
// at program start again, so that no test sees what the one before it did.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
#include "platform/gus.h"
#include "platform/gus_mixer.h"
#include "platform/keyboard.h"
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

// Gives the pointer variables below a non-null address to hold.
std::uint8_t scratch[4];

void tick() {}

// One variable's check: dirty() must change something that fresh() looks at, and fresh() must hold
// only for the values at program start.
struct Case {
    const char* name;
    std::function<void()> dirty;
    std::function<bool()> fresh;
};

// Start values are not all zero: the card's base port is 0x200, the tempo 125, the score screen's
// offset 10. A fresh() must therefore name the real start value, and a reset that merely cleared
// memory would fail here.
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
         // The screen surface starts out pointing at the video memory, while the other two start
         // null.
         return graphics::ScreenSurface == platform::vga::screenMemory() && !graphics::BackBuffer &&
                !graphics::WorkBuffer;
     }},
    {"palettes", [] { graphics::MenuPalette[5] = graphics::GamePalette[767] = 9; },
     [] { return graphics::MenuPalette == graphics::Palette{} && graphics::GamePalette == graphics::Palette{}; }},
    {"fonts", [] { graphics::Font8x16[1] = graphics::Font8x8[2040] = 0xFF; },
     [] {
         using graphics::Font8x16, graphics::Font8x8;
         // Compares the whole array with a zeroed one of its own type, so a single byte left over
         // anywhere in the font is found.
         return Font8x16 == decltype(Font8x16){} && Font8x8 == decltype(Font8x8){};
     }},
    {"pictures",
     [] {
         graphics::preparePictures();
         graphics::currentBackground = &graphics::NightPicture;
     },
     [] {
         // Fresh means that each picture's block equals its stored counterpart's again, and that
         // the day picture is the background.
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
         // channelCount is not touched by dirty(); it is checked because its start value is 4,
         // which clearing the module would lose.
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
         // The two voices start at 5 and 3, not at zero.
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

// Each case is first shown to be dirty, since one that changed nothing would pass the second loop
// without proving a thing. All are dirtied before the single reset, so it has to put them back
// together.
TEST_F(ResetProgram, PutsEveryProgramWideVariableBackAsAtStart) {
    for (const Case& c : kCases) {
        c.dirty();
        EXPECT_FALSE(c.fresh()) << c.name << ": the case changes nothing";
    }
    shell::resetProgram();
    for (const Case& c : kCases) EXPECT_TRUE(c.fresh()) << c.name;
}

// Every mutable variable of the program and of the emulated PC, as this
// test program's own symbol table lists them (nm): a variable added without
// a reset is found here, whatever it is called.
struct Variable {
    // The name is the demangled one nm prints, and the address is where the variable lies in this
    // running process.
    std::string name;
    const std::uint8_t* at;
    std::size_t size;
};

// Runs nm on this very executable, keeps the writable variables in the program's own namespaces,
// and turns the listed addresses into live ones. If nm cannot be started or the reference variable
// is not listed, the result is empty, which the caller must not take for success.
std::vector<Variable> programVariables() {
    char self[4096] = {};
    // readlink writes no terminator, so the buffer starts zeroed and its last byte is held back.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    // -C gives the C++ names that the tables in the test use, -S adds the size column, and the
    // path is quoted for the shell.
    std::string command = std::string("nm -C -S --defined-only '") + self + "'";
    FILE* nm = popen(command.c_str(), "r");
    EXPECT_TRUE(nm);
    if (!nm) return {};
    struct Listed {
        std::uintptr_t address;
        std::size_t size;
    };
    std::map<std::string, Listed> listed;
    char line[8192];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream in(line);
        std::string address, size, type, name;
        // The letters b and d stand for zeroed and initialised writable data, capitals for global
        // symbols, so constants and code drop out. A symbol without a size has one column fewer:
        // from "4010 B name" the letter lands in size and the name in type, which is then longer
        // than one character and is skipped.
        if (!(in >> address >> size >> type) || type.size() != 1 || !std::strchr("bBdD", type[0])) continue;
        // The rest of the line is the name, since a demangled one may hold spaces, as "(anonymous
        // namespace)" does.
        std::getline(in >> std::ws, name);
        bool ours = false;
        for (const char* space :
             {"platform::", "services::", "graphics::", "sound::", "game::", "intro::", "hiscore::", "shell::"})
            ours |= name.rfind(space, 0) == 0;
        if (!ours || name.find("guard variable") != std::string::npos) continue;
        listed[name] = {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
    }
    pclose(nm);
    // Where this run placed them: one variable's address gives the others'.
    auto known = listed.find("platform::keyboard::keyboardState");
    EXPECT_NE(known, listed.end());
    if (known == listed.end()) return {};
    // The executable may be loaded anywhere, but it moves as one piece. If nm lists the reference
    // at 0x4010 and it lives at 0x555555558010, the bias is 0x555555554000, and adding that to any
    // other listed address gives its place in memory.
    std::uintptr_t bias = reinterpret_cast<std::uintptr_t>(&platform::keyboard::keyboardState) - known->second.address;
    std::vector<Variable> out;
    for (const auto& [name, v] : listed)
        out.push_back({name, reinterpret_cast<const std::uint8_t*>(v.address + bias), v.size});
    return out;
}

// Members that own memory elsewhere (a string, a vector, a path): their own
// bytes change with every allocation, so what they hold is compared instead.
struct Owner {
    // Must be spelled exactly as nm demangles it: stateBytes matches by string, and an entry with
    // another spelling is passed over silently.
    const char* variable;
    const void* member;
    std::size_t size;
};
// Takes the member by reference because its address is what counts: it must be the live member
// inside the variable, not a copy.
template <typename T>
Owner owner(const char* variable, const T& member) {
    return {variable, &member, sizeof member};
}

// Bytes that are not the program's state, each with the reason.
struct NotState {
    const char* variable;
    const void* member;  // null: the whole variable
    std::size_t size;
    const char* why;
};

// Copies a variable's bytes and zeroes the parts that may differ, so two snapshots can be compared
// directly. A variable left out as a whole becomes an empty vector, equal in both.
std::vector<std::uint8_t> stateBytes(const Variable& v, const std::vector<Owner>& owners,
                                     const std::vector<NotState>& notState) {
    std::vector<std::uint8_t> bytes(v.at, v.at + v.size);
    auto blank = [&](const void* member, std::size_t size) {
        // The offset of the member in its variable: one of 32 bytes that starts 16 bytes in clears
        // bytes 16 to 47 of the copy. The member must lie inside the variable, as nothing checks
        // the range.
        auto from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(member) - v.at);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), size, 0);
    };
    for (const Owner& o : owners)
        if (v.name == o.variable) blank(o.member, o.size);
    // Clearing leaves nothing to blank, so a variable listed whole must have no member entry after
    // it: that one would write past the empty vector.
    for (const NotState& n : notState)
        if (v.name == n.variable) n.member ? blank(n.member, n.size) : bytes.clear();
    return bytes;
}

// What the owners hold, as values.
struct Held {
    // Compared member by member through the defaulted operator, so padding does not count. A
    // member added to the owners list needs its value here too, or a change in it goes unseen.
    std::filesystem::path workingDirectory;
    std::string failOpenName, moduleTitle;
    std::size_t heapBytes;
    std::int32_t heapFree;
    platform::gus::GusState card;
    platform::gus::GusMixer mixer;
    bool operator==(const Held&) const = default;
};
// The initialisers follow the order of the fields in Held. They are copies, so the snapshot stays
// as it was while the session runs.
Held held() {
    using namespace platform;
    return {dos::dosState.workingDirectory,
            dos::dosState.failOpenName,
            sound::modModule.title,
            dos::heapState.arena.size(),
            dos::freeMemory(),
            gus::gusState,
            gus::gusMixer};
}

// A whole game in this process, then a new power-on and resetProgram: every
// byte of every variable is as it was after the first. A variable added
// without a reset is named here, whatever it is called.
TEST_F(ResetProgram, EveryVariableIsAsAtStartAfterAWholeSession) {
    using namespace platform;
    const std::vector<Owner> owners = {
        owner("platform::dos::dosState", dos::dosState.workingDirectory),
        owner("platform::dos::dosState", dos::dosState.failOpenName),
        owner("platform::dos::heapState", dos::heapState.arena),
        owner("platform::dos::heapState", dos::heapState.freeList),
        owner("sound::modModule", sound::modModule.title),
    };
    // Each entry takes bytes out of the check, so it needs a reason that holds for every run. The
    // reason is for the reader; stateBytes does not use it.
    const std::vector<NotState> notState = {
        {"platform::dos::dosState", &dos::dosState.filesWritten, sizeof dos::dosState.filesWritten,
         "counts on through the process: a host compares it before and after a save"},
        {"platform::dos::(anonymous namespace)::temporaryCount", nullptr, 0,
         "numbers the process's temporary files, so that no two ever share a name"},
        {"platform::gus::(anonymous namespace)::gainTables()::tables", nullptr, 0,
         "made on first use, the same for every run"},
        {"sound::(anonymous namespace)::transfer", nullptr, 0, "the loader's read buffer, filled before each use"},
        // The card's state holds structs with padding, which a copy may fill as it likes: held by value.
        {"platform::gus::gusState", nullptr, 0, "compared by value (held)"},
        {"platform::gus::gusMixer", nullptr, 0, "compared by value (held)"},
    };
    std::vector<Variable> variables = programVariables();
    // An empty or nearly empty list would let the comparison at the end pass without looking at
    // much.
    ASSERT_GT(variables.size(), 20u);
    std::vector<std::vector<std::uint8_t>> fresh;
    // Taken before the session starts, in the order of variables: the comparison at the end pairs
    // the two lists by index.
    for (const Variable& v : variables) fresh.push_back(stateBytes(v, owners, notState));
    Held freshHeld = held();

    // The session plays on a copy of the data folder, so files it writes do not end up among the
    // originals.
    TempDir data;
    for (const auto& f : std::filesystem::directory_iterator(PLUMPEDAL_DATA_DIR))
        std::filesystem::copy_file(f.path(), data / f.path().filename().string());
    // The intro, a game with a jump, the hidden skip, the end, a name.
    std::istringstream script(
        "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n1600 release Right\n"
        "1400 tap NumLock\n1700 press LAlt\n1700 press RShift\n1710 release LAlt\n1710 release RShift\n"
        "2600 tap Esc\n2700 type Ola\n2800 tap Enter\n");
    hosts::headless::Options options;
    options.dataDir = data.path();
    options.until = 3600;
    MachineConfig config;
    config.workingDirectory = data.path();
    powerOn(config, options, hosts::session::parseScript(script, "session"));
    // Both exceptions are accepted as the end of the session, whether the host cuts the run or the
    // program exits. Another exception still fails the test.
    try {
        shell::programMain();
    } catch (const hosts::headless::RunCut&) {
    } catch (const dos::ProgramExit&) {}
    // Guards against a session that did nothing, after which the comparisons below would hold
    // trivially.
    EXPECT_NE(held(), freshHeld) << "the session changed nothing the owners hold";
    // A default configuration replaces the session's, so its working directory and options are not
    // carried into the comparison.
    powerOn({});

    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure to the variable's name instead
    // of a dump of its bytes.
    for (std::size_t i = 0; i < variables.size(); ++i)
        EXPECT_TRUE(stateBytes(variables[i], owners, notState) == fresh[i]) << variables[i].name << " is not reset";
    EXPECT_TRUE(held() == freshHeld) << "a string, vector or path is not reset";
}

// A refused module is said once a run: a new run says it again.
TEST_F(ResetProgram, ANewRunSaysARefusedModuleAgain) {
    TempDir dir;
    // A file of 1084 zero bytes whose last four, from offset 1080, are the tag: a module's header
    // and nothing after it.
    dir.write("bad.mod", std::string(1084, '\0').replace(1080, 4, "12CH"));
    platform::dos::setWorkingDirectory(dir.path());
    // Loads the module and tells whether anything came out on standard error; the wording and the
    // loader's result are not looked at. Reading the captured text also ends the capture, so each
    // call starts a new one.
    auto refusalSaid = [] {
        testing::internal::CaptureStderr();
        sound::loadModule("bad.mod", true);
        return !testing::internal::GetCapturedStderr().empty();
    };
    EXPECT_TRUE(refusalSaid());
    // The second load, in the same run, must be silent. Without this step the last check would
    // also pass if the refusal were printed every time.
    EXPECT_FALSE(refusalSaid());
    shell::resetProgram();
    EXPECT_TRUE(refusalSaid());
}

}  // namespace
