// Every output of every program onto a FIFO (a reader at its other end):
// written into it in place, as onto a device, and the FIFO left a FIFO; or,
// for a video, which is made by going back and kept only once its replay
// verified, refused before the run with exit 64, naming it, the FIFO
// untouched and nothing written into it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = PLUMPEDAL_DATA_DIR;

bool startsWith(const std::string& bytes, std::string_view start) { return bytes.starts_with(start); }

TEST(OutputsInPlace, EveryOutputOntoAFifoIsWrittenIntoItOrRefused) {
    TempDir data, work, config, elsewhere;
    for (const auto& f : fs::directory_iterator(kData)) fs::copy_file(f.path(), data / f.path().filename().string());
    const std::string rec = (work / "short.rec").string();
    RunResult made = runHeadless({"--data", data.path().string(), "--until", "20", "--record", rec});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const std::string headless = PLUMPEDAL_HEADLESS, window = PLUMPEDAL_WINDOW, modplay = PLUMPEDAL_MODPLAY;
    const std::string module = (data / "banana.mod").string();
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::vector<std::string> headlessRun{"--data", data.path().string(), "--until", "20"};
    const std::vector<std::string> replay{"--data", data.path().string(), "--replay", rec};
    const std::vector<std::string> windowRun{"--nosound", "--data", data.path().string(), "--quit-after", "0.5"};
    const std::vector<std::string> windowEnv{"SDL_VIDEODRIVER=dummy", "DISPLAY", "WAYLAND_DISPLAY",
                                             "XDG_CONFIG_HOME=" + config.path().string()};
    auto riff = [](const std::string& b) { return startsWith(b, "RIFF"); };
    auto recording = [](const std::string& b) { return startsWith(b, "# A Plumpedal recording"); };
    struct Row {
        const char* what;
        std::string program;
        std::vector<std::string> args;  // the FIFO's name follows the last
        std::string fifo;  // its name in `work`; a capture's "N:" before it
        std::function<bool(const std::string&)> gets;  // what the reader is to get; none: nothing
        std::vector<std::string> environment = {};
    };
    const Row rows[] = {
        {"headless --wav", headless, with(headlessRun, {"--wav"}), "out.wav", riff},
        {"headless --record", headless, with(headlessRun, {"--record"}), "out.rec", recording},
        {"headless --result", headless, with(headlessRun, {"--result"}), "out.json",
         [](const std::string& b) { return startsWith(b, "{"); }},
        {"headless --dump", headless, with(headlessRun, {"--dump"}), "10:out.dump",
         [](const std::string& b) { return b.size() == 1 + 768 + 4000; }},
        {"headless --snap", headless, with(headlessRun, {"--snap"}), "10:out.png",
         [](const std::string& b) { return startsWith(b, "\x89PNG"); }},
        {"window --record", window, with(windowRun, {"--record"}), "out.rec", recording, windowEnv},
        {"window --wav", window, with(windowRun, {"--wav"}), "out.wav", riff, windowEnv},
        {"modplay --wav", modplay, {module, "--seconds", "1", "--wav"}, "out.wav", riff},
        {"modplay --trace",
         modplay,
         {module, "--seconds", "1", "--trace"},
         "out.txt",
         [](const std::string& b) { return !b.empty() && b[0] >= '1' && b[0] <= '9' && b.find('/') < 80; }},
#ifdef PLUMPEDAL_VIDEO
        {"headless --video .mp4", headless, with(replay, {"--video"}), "out.mp4", nullptr},
        {"headless --video .webm", headless, with(replay, {"--video"}), "out.webm", nullptr},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::size_t colon = row.fifo.find(':') + 1;  // 0 for a plain output
        fs::path fifo = work / row.fifo.substr(colon);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // The FIFO by a name of the test's own, should its own name be taken.
        const fs::path held = elsewhere / "fifo";
        fs::remove(held);
        ASSERT_EQ(::link(fifo.c_str(), held.c_str()), 0);
        FifoReader reader(fifo, held);
        std::vector<std::string> args = with(row.args, {row.fifo.substr(0, colon) + fifo.string()});
        Started run(row.program, args, row.environment, work / "errors");
        int status = run.wait();
        const std::string got = reader.finish();
        std::string errors = readFileBytes(work / "errors");
        struct stat st {};
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
        if (row.gets) {
            EXPECT_EQ(status, 0) << errors;
            EXPECT_TRUE(row.gets(got)) << got.size() << " bytes: " << got.substr(0, 40);
        } else {
            EXPECT_EQ(status, 64) << errors;
            EXPECT_NE(errors.find("cannot write \"" + fifo.string() + "\""), std::string::npos) << errors;
            EXPECT_EQ(got, "");
        }
        // Nothing is left beside it: no temporary, no file in its place.
        for (const auto& entry : fs::directory_iterator(work.path()))
            EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
        fs::remove(fifo);
    }
}

}  // namespace
