// SIGHUP, SIGINT and SIGTERM while plumpedal-headless replays: the run is
// dropped, no output appears, neither half made nor whole, its temporaries
// and its own folder are gone, and it ends by the signal. And a replay
// folder its program left (killed outright) is removed by the next start
// of the headless host or the window, while a live replay's folder, and
// anything not provably such a folder, stays.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = PLUMPEDAL_DATA_DIR;

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The replay folders in `dir`.
std::vector<std::string> replayFolders(const fs::path& dir) {
    std::vector<std::string> out;
    for (const std::string& n : namesIn(dir))
        if (n.starts_with("plumpedal-replay-")) out.push_back(n);
    return out;
}

bool holdsTemporaryOf(const fs::path& dir, const std::string& output) {
    for (const std::string& n : namesIn(dir))
        if (n.starts_with("." + output + ".new") && fs::file_size(dir / n) > 0) return true;
    return false;
}

class StopSignals : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& f : fs::directory_iterator(kData))
            fs::copy_file(f.path(), data / f.path().filename().string());
        // An hour of program time to replay: a short run's recording, its end
        // put off. Its results are the short run's; the replay is stopped
        // long before they are held against it.
        RunResult r =
            runHeadless({"--data", data.path().string(), "--until", "20", "--record", (data / "r.rec").string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::string text = readFileBytes(data / "r.rec");
        std::size_t at = text.find("\nuntil 20\n");
        ASSERT_NE(at, std::string::npos);
        data.write("long.rec", text.replace(at, 10, "\nuntil 250000\n"));
    }
    // A replay of the hour into `out`, its own folder in `tmp`.
    std::unique_ptr<Started> replay(const std::vector<std::string>& outputs) {
        std::vector<std::string> args{"--data", data.path().string(), "--replay", (data / "long.rec").string()};
        args.insert(args.end(), outputs.begin(), outputs.end());
        return std::make_unique<Started>(PLUMPEDAL_HEADLESS, args,
                                         std::vector<std::string>{"TMPDIR=" + tmp.path().string()}, data / "errors");
    }
    TempDir data, tmp, out;
};

TEST_F(StopSignals, EachDropsTheRunAndLeavesNothing) {
#ifdef PLUMPEDAL_VIDEO
    const std::string made = "v.mp4";  // the output whose temporary shows the run under way
#else
    const std::string made = "s.wav";
#endif
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::vector<std::string> outputs{
            "--wav",    (out / "s.wav").string(),  "--record", (out / "r.rec").string(),
            "--result", (out / "r.json").string(), "--dump",   "end:" + (out / "d").string()};
#ifdef PLUMPEDAL_VIDEO
        outputs.insert(outputs.end(), {"--video", (out / made).string()});
#endif
        auto run = replay(outputs);
        ASSERT_TRUE(waitUntil([&] { return !replayFolders(tmp.path()).empty() && holdsTemporaryOf(out.path(), made); }))
            << readFileBytes(data / "errors");
        ::kill(run->pid(), signal);
        EXPECT_EQ(run->wait(), 128 + signal) << readFileBytes(data / "errors");
        EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{}) << "its own folder is left";
        EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{}) << "an output or a temporary is left";
    }
}

TEST_F(StopSignals, AFolderLeftByAKilledReplayIsRemovedByTheNextStartAndNothingElse) {
    // A replay's folder once it shows with its lock, of those not in
    // `before` (killed between the two, a busy machine's replay left a
    // folder without a lock, which no start may take for one it left).
    auto folderOf = [&](const std::vector<std::string>& before) {
        std::string made;
        EXPECT_TRUE(waitUntil([&] {
            for (const std::string& n : replayFolders(tmp.path()))
                if (std::find(before.begin(), before.end(), n) == before.end() && fs::exists(tmp / n / ".owner.lock"))
                    made = n;
            return !made.empty();
        }));
        return made;
    };
    // Killed outright: its folder stays behind.
    auto leaveOne = [&] {
        auto killed = replay({"--wav", (out / "k.wav").string()});
        std::string left = folderOf(namesIn(tmp.path()));
        ::kill(killed->pid(), SIGKILL);
        EXPECT_EQ(killed->wait(), 128 + SIGKILL);
        EXPECT_TRUE(fs::exists(tmp / left));
        return left;
    };

    // Look alike, but not provably a folder a replay left: a link to one, a
    // folder without its lock (an older version's), one holding a folder,
    // names of another form, and (as root) one of another user's.
    auto unheldLock = [](const fs::path& dir) {
        fs::create_directory(dir);
        std::ofstream(dir / ".owner.lock").put('\n');
    };
    TempDir elsewhere;
    unheldLock(elsewhere / "target");
    fs::create_directory_symlink(elsewhere / "target", tmp / "plumpedal-replay-link00");
    fs::create_directory(tmp / "plumpedal-replay-nolock");
    std::ofstream(tmp / "plumpedal-replay-nolock" / "Snurrbas.hi").put('\n');
    unheldLock(tmp / "plumpedal-replay-folder");
    fs::create_directory(tmp / "plumpedal-replay-folder" / "inner");
    unheldLock(tmp / "plumpedal-replay-toolong");
    unheldLock(tmp / "plumpedal-replay-ab.def");
    unheldLock(tmp / "other-replay-abcdef");
    if (::geteuid() == 0) {
        unheldLock(tmp / "plumpedal-replay-others");
        for (const char* name : {"", "/.owner.lock"})
            ASSERT_EQ(::chown((tmp.path().string() + "/plumpedal-replay-others" + name).c_str(), 65534, 65534), 0);
    }
    // A replay that runs on beside them.
    auto live = replay({"--wav", (out / "l.wav").string()});
    const std::string running = folderOf(namesIn(tmp.path()));
    const std::vector<std::string> kept = namesIn(tmp.path());

    // Each program that makes such folders sweeps them as it starts: the
    // headless host without a replay, and the window (which, without a
    // display, ends there).
    struct Start {
        const char* what;
        std::string program;
        std::vector<std::string> args, environment;
    } starts[] = {
        {"the headless host", PLUMPEDAL_HEADLESS, {"--data", data.path().string(), "--until", "5"}, {}},
        {"the window",
         PLUMPEDAL_WINDOW,
         {"--nosound", "--data", data.path().string()},
         {"SDL_VIDEODRIVER=x11", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + (out / "config").string()}},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        std::string left = leaveOne();
        std::vector<std::string> environment = start.environment;
        environment.push_back("TMPDIR=" + tmp.path().string());
        Started sweep(start.program, start.args, environment, out / "errors");
        sweep.wait();
        EXPECT_FALSE(fs::exists(tmp / left)) << readFileBytes(out / "errors");
        EXPECT_EQ(namesIn(tmp.path()), kept);
        EXPECT_TRUE(fs::exists(elsewhere / "target" / ".owner.lock"));
        EXPECT_TRUE(fs::exists(tmp / "plumpedal-replay-folder" / "inner"));
    }

    // The live replay, stopped, takes its own folder with it.
    ::kill(live->pid(), SIGTERM);
    EXPECT_EQ(live->wait(), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(tmp / running));
}

}  // namespace
