// plumpedal-headless --video through ffprobe and ffmpeg: a recorded session
// as MP4 and as WebM, its streams, size and length, its pictures against the
// headless host's own captures enlarged as the window enlarges them, its
// sound against the run's WAV; and every refusal leaves nothing. The whole
// 20-second session (the start-up screen, the intro, the menu and play) is
// exported once, as MP4; the other cases export shorter sessions.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "hosts/screen/enlarge.h"
#include "hosts/video/video_format.h"
#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;
// A session's length, and the retraces whose pictures are held against
// the video's (the last frame among them).
struct Session {
    int retraces;
    std::vector<std::uint64_t> checked;
    std::vector<int> soundFrom;  // where a second of sound is lined up
};
// The whole session: the start-up text screen, the intro's landscape, the
// menu, play, and the last frame; its sound in the menu and in play.
const Session kWhole{1400, {40, 420, 700, 1100, 1399}, {44100 * 10, 44100 * 17}};
// Up to the menu's first music (the start-up screen and the intro are silent).
const Session kToTheMenu{760, {40, 420, 700, 759}, {44100 * 19 / 2}};
// Three seconds of the start-up screen, for what needs a video but not
// what is in it.
const Session kShort{210, {40, 209}, {}};

// A program's standard output (its errors to /dev/null).
std::string output(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// ffprobe's key=value lines for one stream ("v:0", "a:0").
std::map<std::string, std::string> probe(const std::filesystem::path& file, const std::string& stream) {
    std::string text = output("ffprobe -v error -count_frames -select_streams " + stream +
                              " -show_entries stream=codec_name,width,height,pix_fmt,color_range,color_space,"
                              "color_primaries,color_transfer,r_frame_rate,nb_read_frames,start_time,sample_rate:"
                              "format=duration -of default=noprint_wrappers=1 '" +
                              file.string() + "'");
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    double mse = sum / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A dump of the run enlarged as the window enlarges it, as RGB.
std::vector<std::uint8_t> enlargedDump(const std::filesystem::path& file, int w, int h) {
    Dump d = readDump(file);
    platform::DisplayCapture c;
    c.mode = d.mode;
    c.dac = d.dac;
    c.picture = d.picture;
    // The blink and cursor phases of that retrace, as the run captured it.
    std::uint64_t retrace = std::stoull(file.filename().string());
    c.blinkOn = c.cursorOn = (retrace / 16) % 2 == 0;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    hosts::screen::Enlarger().draw(c, nullptr, hosts::screen::ScaleMode::Sharp, {pixels.data(), w, w, h},
                                   {16, 8, 0, 0});
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : pixels)
        for (int shift : {16, 8, 0}) rgb.push_back(static_cast<std::uint8_t>(p >> shift));
    return rgb;
}

std::vector<std::int16_t> samples(const std::string& bytes, std::size_t skip = 0) {
    std::vector<std::int16_t> s((bytes.size() - skip) / 2);
    std::memcpy(s.data(), bytes.data() + skip, s.size() * 2);
    return s;
}

// Where `heard` (decoded) best matches `played`, in samples of one channel,
// within +-1,000 frames, over a second of sound from frame `from` on.
int soundOffset(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& heard, int from) {
    int best = 0;
    double bestScore = -1;
    for (int lag = -1000; lag <= 1000; ++lag) {
        double dot = 0, energy = 0;
        for (int i = from; i < from + 44100; ++i) {
            std::size_t j = static_cast<std::size_t>(2 * (i + lag));
            if (j >= heard.size()) break;
            dot += double(played[2 * i]) * heard[j];
            energy += double(heard[j]) * heard[j];
        }
        double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

class Video : public ::testing::Test {
public:
protected:
    virtual const Session& session() const { return kShort; }
    void SetUp() override {
        std::filesystem::create_directory(dir_ / "data");
        for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
            std::filesystem::copy_file(kData / f, dir_ / "data" / f);
        dir_.write("keys",
                   "575 tap Space\n690 tap Enter\n720 tap Enter\n800 press LCtrl\n850 press Right\n"
                   "1100 release Right\n1150 press Left\n");
        std::vector<std::string> args{
            "--data",   data(),          "--script", path("keys"),   "--until", std::to_string(session().retraces),
            "--record", path("run.rec"), "--wav",    path("run.wav")};
        for (std::uint64_t n : session().checked)
            args.insert(args.end(), {"--dump", std::to_string(n) + ":" + path(std::to_string(n))});
        RunResult r = runHeadless(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string data() const { return path("data"); }
    RunResult video(const std::string& recording, const std::string& out, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--data", data(), "--replay", path(recording), "--video", out};
        args.insert(args.end(), more.begin(), more.end());
        return runHeadless(args);
    }
    // The folder holds only these names (no temporary left beside them).
    void onlyFiles(std::vector<std::string> names) const {
        names.insert(names.end(), {"data", "keys", "run.rec", "run.wav"});
        for (std::uint64_t n : session().checked) names.push_back(std::to_string(n));
        std::sort(names.begin(), names.end());
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
    }

    TempDir dir_;
};

struct Case {
    const char* file;
    std::optional<int> height;  // none: the default
    const char *videoCodec, *audioCodec, *sampleRate;
    bool pictures;  // held against the captures (at the default height), and the sound
    const Session* session;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class Export : public Video, public ::testing::WithParamInterface<Case> {
protected:
    const Session& session() const override { return *GetParam().session; }
};

TEST_P(Export, AVerifiedReplayBecomesAVideoOfItsPicturesAndSound) {
    {
        const Case& c = GetParam();
        SCOPED_TRACE(c.file);
        std::vector<std::string> more;
        if (c.height) more = {"--video-height", std::to_string(*c.height)};
        RunResult r = video("run.rec", path(c.file), more);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const int h = c.height.value_or(1080), w = hosts::video::frameWidth(h);

        auto v = probe(dir_ / c.file, "v:0"), a = probe(dir_ / c.file, "a:0");
        EXPECT_EQ(v["codec_name"], c.videoCodec);
        EXPECT_EQ(v["width"], std::to_string(w));
        EXPECT_EQ(v["height"], std::to_string(h));
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["color_range"], "tv");
        for (const char* tag : {"color_space", "color_primaries", "color_transfer"}) EXPECT_EQ(v[tag], "bt709") << tag;
        EXPECT_EQ(v["r_frame_rate"], "70/1");
        // One frame a retrace, from retrace 1: the run was cut as its last retrace began.
        const int retraces = session().retraces;
        EXPECT_EQ(v["nb_read_frames"], std::to_string(retraces - 1));
        EXPECT_NEAR(std::stod(v["duration"]), (retraces - 1) / 70.0, 1 / 70.0);
        EXPECT_EQ(a["codec_name"], c.audioCodec);
        EXPECT_EQ(a["sample_rate"], c.sampleRate);
        // The streams start together, within a frame.
        EXPECT_NEAR(std::stod(v["start_time"]), std::stod(a["start_time"]), 1 / 70.0);

        // Frame n (from 1; ffmpeg's n - 1) shows retrace n's picture. Decoded as a player shows it,
        // chroma interpolated: repeated, as ffmpeg's quick path does, a
        // picture of single-pixel colour detail loses about 1 dB more.
        if (!c.pictures) return;
        const auto& checked = session().checked;
        std::string select = "select='";
        for (std::uint64_t n : checked)
            select += (n == checked[0] ? "eq(n\\," : "+eq(n\\,") + std::to_string(n - 1) + ")";
        std::string frames =
            output("ffmpeg -v error -i '" + path(c.file) + "' -vf \"" + select +
                   "'\" -vsync passthrough -sws_flags bicubic+full_chroma_inp+full_chroma_int+accurate_rnd"
                   " -f rawvideo -pix_fmt rgb24 -");
        const std::size_t frameBytes = std::size_t(w) * h * 3;
        ASSERT_EQ(frames.size(), checked.size() * frameBytes);
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const std::uint64_t n = checked[i];
            double db =
                psnr(std::vector<std::uint8_t>(frames.begin() + i * frameBytes, frames.begin() + (i + 1) * frameBytes),
                     enlargedDump(dir_ / std::to_string(n), w, h));
            EXPECT_GE(db, 35) << "retrace " << n;
        }

        // The sound, decoded at the card's rate, lines up with the run's own
        // from the first retrace on (what played before it has no picture).
        auto played = samples(readFileBytes(dir_ / "run.wav"), 44 + 4 * platform::kSamplesPerRetrace);
        auto heard = samples(output("ffmpeg -v error -i '" + path(c.file) + "' -vn -f s16le -ar 44100 -ac 2 -"));
        // AAC's last frame is filled out to 1,024 samples of silence.
        EXPECT_NEAR(double(heard.size()), double(played.size()), 2 * 1024.0);
        for (int from : session().soundFrom) {
            // Sound there, or the line-up below would hold for any stream.
            std::int64_t loud = 0;
            for (int i = from; i < from + 44100; ++i) loud = std::max<std::int64_t>(loud, std::abs(played[2 * i]));
            EXPECT_GT(loud, 1000) << "no sound to line up at " << from;
            int lag = soundOffset(played, heard, from);
            EXPECT_EQ(lag, 0) << "at " << from;  // in step to the sample
        }
    }
    onlyFiles({GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(Containers, Export,
                         ::testing::Values(Case{"run.mp4", std::nullopt, "h264", "aac", "44100", true, &kWhole},
                                           Case{"run.webm", std::nullopt, "vp9", "opus", "48000", true, &kToTheMenu},
                                           Case{"small.MP4", 202, "h264", "aac", "44100", false, &kShort}),
                         [](const auto& info) {
                             return std::string(info.param.session == &kWhole ? "Whole" : "") +
                                    (info.param.pictures ? "" : "Small") +
                                    (info.param.audioCodec[0] == 'a' ? "Mp4" : "WebM");
                         });

// Every refusal: one message, its exit status, and no file (nor a
// temporary) left; a file already there stays as it was.
TEST_F(Video, RefusalsLeaveNothingWritten) {
    dir_.write("old.mp4", "kept");
    std::string rec = readFileBytes(dir_ / "run.rec");
    // A replay that does not verify: its screen hash changed.
    std::string wrong = std::regex_replace(rec, std::regex("result screen [0-9a-f]+"),
                                           "result screen 0123456789abcdef0123456789abcdef");
    ASSERT_NE(wrong, rec);
    dir_.write("wrong.rec", wrong);
    // Cut short: no results to check.
    dir_.write("cut.rec", rec.substr(0, rec.find("result")));
    struct Refusal {
        std::vector<std::string> args;
        int exit;
        const char* says;
    } refusals[] = {
        {{"--video", path("run.avi")}, 64, "must end in .mp4"},
        {{"--video", path("run")}, 64, "must end in .mp4"},
        {{"--video", path("run.mp4"), "--video-height", "199"}, 64, "even number from 200 to 2160"},
        {{"--video", path("run.mp4"), "--video-height", "1081"}, 64, "even number"},
        {{"--video", path("run.mp4"), "--video-height", "2162"}, 64, "even number"},
        {{"--video", path("run.mp4"), "--video-height", "1080p"}, 64, "even number"},
        {{"--video", path("run.mp4"), "--video-height", "99999999999999999999"}, 64, "even number"},
        {{"--video-height", "720"}, 64, "goes with --video"},
        {{"--video", path("run.mp4"), "--wav", path("run.mp4")}, 64, "twice"},
        {{"--video", path("missing/run.mp4")}, 64, "its folder is missing"},
        {{"--video", path("data")}, 64, "must end in .mp4"},
        {{"--video", path("run.mp4"), "--replay", path("cut.rec")}, 64, "no results"},
        {{"--video", path("old.mp4"), "--replay", path("wrong.rec")}, 1, "was not written"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args{"--data", data()};
        if (std::find(r.args.begin(), r.args.end(), "--replay") == r.args.end() && r.args[0] != "--video-height")
            args.insert(args.end(), {"--replay", path("run.rec")});
        args.insert(args.end(), r.args.begin(), r.args.end());
        RunResult run = runHeadless(args);
        EXPECT_EQ(run.exitCode, r.exit) << r.args[0] << " " << r.args[1] << ": " << run.errors;
        EXPECT_NE(run.errors.find(r.says), std::string::npos) << run.errors;
    }
    // Without --replay, and with other data files: refused before a frame is made.
    RunResult alone = runHeadless({"--data", data(), "--video", path("run.mp4")});
    EXPECT_EQ(alone.exitCode, 64);
    EXPECT_NE(alone.errors.find("goes with --replay"), std::string::npos) << alone.errors;
    // A recording made with a Kv.Pcx that neither the folder nor the game's own copies hold.
    std::string recorded = readFileBytes(dir_ / "run.rec");
    auto line = recorded.find("file Kv.Pcx ");
    ASSERT_NE(line, std::string::npos);
    recorded.replace(line + 12, 32, std::string(32, '0'));
    dir_.write("other.rec", recorded);
    RunResult other = video("other.rec", path("run.mp4"));
    EXPECT_EQ(other.exitCode, 65) << other.errors;
    EXPECT_EQ(readFileBytes(dir_ / "old.mp4"), "kept");
    onlyFiles({"old.mp4", "wrong.rec", "cut.rec", "other.rec"});
}

// A video that cannot be written (its disk full) is said naming the file by
// the one quoting rule, and nothing of it is left. Needs a small tmpfs.
TEST_F(Video, AFullDiskIsSaidWithTheFileQuoted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::filesystem::path full = dir_ / "full";
    std::filesystem::create_directory(full);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    RunResult r =
        video("run.rec", (full / ("\x1b[2J" + std::string(40, 'x') + ".mp4")).string(), {"--video-height", "200"});
    EXPECT_EQ(r.exitCode, 64) << r.errors;
    EXPECT_NE(r.errors.find("No space left on device"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find('\x1b'), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("cannot write \"" + full.string()), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(" bytes, cut)"), std::string::npos) << r.errors;
    EXPECT_TRUE(std::filesystem::is_empty(full));
    ::umount(full.c_str());
}

}  // namespace
