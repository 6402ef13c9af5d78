// plumpedal-headless --ghost: the face's path of a run is the face the
// display shows, frame by frame of each level, and asking for it changes
// nothing of the run: its recording, result, captures and fingerprint are
// exactly as without it, and its replay makes the same ghost.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "graphics/pictures.h"
#include "hosts/session/ghost_path.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;
using namespace hosts::session;

// An easy game of one long level and a little of the second: runs both
// ways, chains of high jumps, still in between; left with Esc.
const std::string kGame =
    "575 tap Space\n800 tap Enter\n830 tap Enter\n1000 press Right\n1200 press LCtrl\n1500 release LCtrl\n"
    "1600 release Right\n1700 press Left\n2000 press LCtrl\n2400 release LCtrl\n2500 release Left\n"
    "3000 press Right\n3100 press LCtrl\n3700 release LCtrl\n3800 release Right\n6000 tap Esc\n";
// Retraces of level 1 to look at: running, jumping, standing, at the edge.
const std::vector<int> kLooks = {1190, 1260, 1333, 1470, 1650, 2030, 2222, 2390, 2600, 3150, 3499, 3690, 4500};

GhostPath ghostIn(const std::filesystem::path& file) {
    const std::string bytes = readFileBytes(file);
    return readGhost(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The share of the face's drawn pixels that the picture shows at (x, y)
// (an animal walking over it hides some).
double faceShown(const Dump& d, const GhostFrame& f) {
    const std::uint16_t from = faceTile(f.tile);
    const int top = 160 + (f.hopOffset >> 3);
    int drawn = 0, seen = 0;
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            if (std::uint8_t p = graphics::SpriteSheet.block[static_cast<std::uint16_t>(from + r * 320 + c)]) {
                ++drawn;
                seen += d.picture.at(static_cast<std::size_t>((top + r) * 320 + f.x + c)) == p;
            }
    return drawn ? double(seen) / drawn : 0;
}

// A data folder of the test's own, as the build made it: a game that
// reaches the hi-score screen writes its table there, and a second run (or
// a test beside it) would start from that table instead.
std::filesystem::path dataCopy(const TempDir& dir, const std::string& name) {
    std::filesystem::path data = dir / name;
    std::filesystem::create_directory(data);
    for (const auto& e : std::filesystem::directory_iterator(kData))
        if (e.path().filename() != "Snurrbas.hi") std::filesystem::copy_file(e.path(), data / e.path().filename());
    return data;
}

TEST(GhostPath, IsTheFaceTheDisplayShows) {
    TempDir dir;
    dir.write("game.script", kGame);
    std::vector<std::string> args{
        "--data",  dataCopy(dir, "data").string(), "--script", (dir / "game.script").string(), "--until", "7000",
        "--ghost", (dir / "game.ghost").string()};
    for (int n : kLooks)
        args.insert(args.end(), {"--dump", std::to_string(n) + ":" + (dir / std::to_string(n)).string()});
    RunResult r = runHeadless(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const GhostPath path = ghostIn(dir / "game.ghost");
    ASSERT_EQ(path.games.size(), 1u);
    ASSERT_EQ(path.games[0].levels.size(), 1u);  // Esc in level 1
    const GhostLevel& level = path.games[0].levels[0];
    EXPECT_EQ(level.level, 1);
    EXPECT_EQ(level.frames.front().retrace, 0u);
    // A frame for every retrace of the level.
    EXPECT_EQ(level.frames.back().retrace + 1, level.frames.size());
    // About 69 seconds of play in under 2 KB.
    EXPECT_GT(level.frames.size(), 4500u);
    EXPECT_LT(readFileBytes(dir / "game.ghost").size(), 2000u);

    graphics::resetPictures();
    graphics::preparePictures();
    std::vector<Dump> dumps;
    for (int n : kLooks) dumps.push_back(readDump(dir / std::to_string(n)));
    // The level's first frame is at some retrace the ghost does not say:
    // exactly one start puts the ghost's face where every picture shows it.
    std::vector<int> starts;
    for (int start = 830; start < kLooks.front(); ++start) {
        bool all = true;
        for (std::size_t i = 0; i < kLooks.size() && all; ++i) {
            // The picture at retrace n is the frame that waited for n - 1.
            const std::size_t at = static_cast<std::size_t>(kLooks[i] - 1 - start);
            all = at < level.frames.size() && level.frames[at].retrace == at &&
                  faceShown(dumps[i], level.frames[at]) > 0.9;
        }
        if (all) starts.push_back(start);
    }
    EXPECT_EQ(starts.size(), 1u) << "starts that fit: " << starts.size();
    graphics::resetPictures();
}

TEST(GhostPath, AskingForItChangesNothingOfTheRun) {
    TempDir dir;
    dir.write("game.script", kGame);
    auto run = [&](const std::string& name, bool ghost) {
        std::filesystem::path data = dataCopy(dir, name + "-data");
        std::vector<std::string> args{"--data",   data.string(),
                                      "--script", (dir / "game.script").string(),
                                      "--until",  "7000",
                                      "--record", (dir / (name + ".rec")).string(),
                                      "--result", (dir / (name + ".json")).string(),
                                      "--dump",   "2030:" + (dir / (name + ".dump")).string(),
                                      "--wav",    (dir / (name + ".wav")).string()};
        if (ghost) args.insert(args.end(), {"--ghost", (dir / (name + ".ghost")).string()});
        RunResult r = runHeadless(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
    };
    run("plain", false);
    run("ghost", true);
    for (const char* kind : {".rec", ".json", ".dump", ".wav"})
        EXPECT_EQ(readFileBytes(dir / (std::string("plain") + kind)),
                  readFileBytes(dir / (std::string("ghost") + kind)))
            << kind;
    auto result = nlohmann::json::parse(readFileBytes(dir / "ghost.json"));
    EXPECT_EQ(result["games"].size(), 1u) << "the fingerprint's game is followed beside the ghost";
    // The replay verifies, and makes the same ghost from the recording alone.
    RunResult replay =
        runHeadless({"--data", kData.string(), "--replay", (dir / "ghost.rec").string(), "--verify", "--ghost",
                     (dir / "replay.ghost").string(), "--result", (dir / "replay.json").string()});
    EXPECT_EQ(replay.exitCode, 0) << replay.errors;
    EXPECT_EQ(readFileBytes(dir / "replay.ghost"), readFileBytes(dir / "ghost.ghost"));
    EXPECT_EQ(nlohmann::json::parse(readFileBytes(dir / "replay.json"))["games"][0]["fingerprint"],
              result["games"][0]["fingerprint"]);
}

}  // namespace
