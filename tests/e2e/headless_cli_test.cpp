// The headless host's command line and its guarantees: bad arguments exit
// 64 with one message, same arguments give the same bytes, runs end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

// Runs the headless host against small data folders built for the purpose and judges it from
// outside: by exit status, error text, bytes read and the files left behind. Every test gets a new
// fixture object, so its folder starts with just the one font file and nothing carries over from
// the test before. A test first writes its scripts, recordings or links into that folder, then
// starts the host one or more times through runHeadless, and last inspects the folder. Order
// matters within a test: outputs land beside the inputs, so later checks see what earlier runs
// left.
class HeadlessCli : public ::testing::Test {
protected:
    // A missing font stops the program with a run-time error, while missing modules or a missing
    // logo do not, so this file is what lets the runs below start. Its size matters, its content
    // does not: zeros will do.
    void SetUp() override { data.write("1.fnt", std::string(2040, '\0')); }
    std::string path(const std::string& name) { return (data / name).string(); }
    TempDir data;
};

TEST_F(HeadlessCli, BadArgumentsExitSixtyFourWithAMessage) {
    data.write("bad.script", "10 tap Esc\n20 smash Enter\n");
    data.write("badkey.script", "10 press Hyper\n");
    data.write("badnum.script", "zero tap Esc\n");
    // The time is 2^64 - 1, the largest 64-bit value, where adding even one would wrap round to 0.
    data.write("wrap.script", "18446744073709551615 tap A\n");
    // One character more than the 1000 that a single "type" may hold.
    data.write("long.script", "10 type " + std::string(1001, 'x') + "\n");
    data.write("ok.script", "10 tap Esc\n");
    // The length is given because a string built from the bare literal would end at the NUL. It
    // counts 9 characters up to the "a", then the NUL, the "b" and the line end: 12.
    data.write("nul.script", std::string("10 type a\0b\n", 12));
    data.write("start.rec", "clock 12:00:00\nheap 512000\ncard yes\n");
    TempDir elsewhere;
    elsewhere.write("table", "");
    // The hi-score file is a link here, so that one case can name the link's target as an output
    // and still has to be refused as a data file.
    std::filesystem::create_symlink(elsewhere / "table", data / "Snurrbas.hi");
    // `mentions` is a piece of text that must occur somewhere in the message, so wording around it
    // may change freely. Limits are tried one step past the edge: 655361 is 640 x 1024 + 1. Paths
    // are also given in a second spelling, with "/./" inside or in other letter case (1.FNT for
    // 1.fnt), because comparing the plain strings would miss that they mean the same file.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--until"}, "missing"},
        {{"--until", "0"}, "--until"},
        {{"--until", "12x"}, "--until"},
        {{"--heap", "-5"}, "--heap"},
        {{"--clock", "24:00:00"}, "--clock"},
        {{"--clock", "7:00"}, "--clock"},
        {{"--dump", "100"}, "N:FILE"},
        {{"--dump", "x:" + path("o")}, "--dump"},
        {{"--snap", "5:"}, "N:FILE"},
        {{"--script", path("none")}, "cannot read script"},
        {{"--script", data.path().string()}, "cannot read script"},
        {{"--script", path("bad.script")}, "bad.script\":2:"},
        {{"--script", path("badkey.script")}, "Hyper"},
        {{"--script", path("badnum.script")}, "badnum.script\":1:"},
        {{"--dump", "5:" + path("no/such/folder/o")}, "cannot write"},
        {{"--wav", data.path().string()}, "directory"},
        {{"--data", path("nowhere")}, "not a directory"},
        // Numbers past what a run can mean, names that are no file, one file named twice.
        {{"--until", "18446744073709551615"}, "--until"},
        {{"--until", "252000001"}, "252000000"},
        {{"--dump", "18446744073709551615:" + path("o")}, "--dump"},
        {{"--heap", "2147483647"}, "640 KiB"},
        {{"--heap", "655361"}, "--heap"},
        {{"--wav", ""}, "--wav"},
        {{"--wav", path("o/")}, "--wav"},
        {{"--script", path("wrap.script")}, "wrap.script\":1:"},
        {{"--script", path("long.script")}, "at most 1000"},
        {{"--script", path("nul.script")}, "nul.script\":1: \"type\" cannot type a NUL byte"},
        {{"--wav", path("o"), "--dump", "5:" + path("o")}, "twice"},
        {{"--snap", "5:" + path("o"), "--dump", "5:" + path("o")}, "twice"},
        {{"--dump", "5:" + path("o"), "--dump", "9:" + data.path().string() + "/./o"}, "twice"},
        // An output that is one of the run's inputs, or that cannot be made: refused before the run.
        {{"--script", path("ok.script"), "--wav", path("ok.script")}, "the script"},
        {{"--replay", path("start.rec"), "--wav", path("start.rec")}, "the recording"},
        {{"--replay", path("start.rec"), "--snap", "end:" + data.path().string() + "/./start.rec"}, "the recording"},
        {{"--replay", path("start.rec"), "--record", path("start.rec")}, "the recording"},
        {{"--wav", path("1.FNT")}, "a data file"},
        {{"--dump", "5:" + path("snurrbas.hi")}, "a data file"},
        {{"--wav", (elsewhere / "table").string()}, "a data file"},  // where Snurrbas.hi leads
        {{"--until", "5", "--dump", "1:" + path("o"), "--dump", "end:" + path(std::string(300, 'n'))}, "too long"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{"--data", data.path().string()};
        // A case that tests --data itself brings its own folder, so the usual one is dropped
        // rather than given as well.
        if (c.args[0] == "--data") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runHeadless(args);
        EXPECT_EQ(r.exitCode, 64) << c.args[0];
        EXPECT_NE(r.errors.find(c.mentions), std::string::npos) << c.args[0] << ": " << r.errors;
    }
    // Many cases name "o" as a good output beside a bad argument. The last one pairs it with a
    // name of 300 characters, past the usual limit of 255, so this also shows that no output is
    // made when another one cannot be.
    EXPECT_FALSE(std::filesystem::exists(path("o")));
    // These two files were named as outputs above, so their bytes must still be the ones written
    // at the start.
    EXPECT_EQ(readFileBytes(path("start.rec")), "clock 12:00:00\nheap 512000\ncard yes\n");
    EXPECT_EQ(readFileBytes(path("ok.script")), "10 tap Esc\n");
    for (const auto& e : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

// Outside text in a message is cut short and shows no raw control bytes.
TEST_F(HeadlessCli, MessagesQuoteOutsideTextCutToASaneLength) {
    // The text starts with terminal sequences that clear the screen and set the window title,
    // which would act on the terminal if echoed raw. With 14 bytes before the 100,000 it stays
    // below the 131,072 of the argument limit.
    std::string key = "\x1b[2J\x1b]0;owned\x07" + std::string(100000, 'k');  // an argument's limit is 128 KiB
    // Only the script can carry the further 4 MiB, as a file has no such limit.
    data.write("huge.script", "10 press " + key + std::string(4 << 20, 'k') + "\n");
    // The same text arrives by three routes: as a key name in a script, as an option's value and
    // as an unknown option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--script", path("huge.script")}, {"--clock", key}, {key}}) {
        std::vector<std::string> all{"--data", data.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = runHeadless(all);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_LT(r.errors.size(), 1000u) << args[0];
        EXPECT_EQ(r.errors.find('\x1b'), std::string::npos) << args[0];
        EXPECT_EQ(r.errors.find('\x07'), std::string::npos) << args[0];
    }
}

// A script or recording is read a line at a time, each line limited as it
// is read, the whole file bounded, and it must be a file, FIFO or pipe; the
// data files are hashed only for a recording and no further than the
// program can read them. Sparse files stand for huge ones; what the host
// read is counted by the system.
TEST_F(HeadlessCli, EveryInputIsReadWithinItsBounds) {
    constexpr std::uint64_t kBeyond = 64 << 20;  // past every bound, small enough to read on any code
    TempDir huge;
    for (const char* name : {"zeros.script", "zeros.rec"}) {
        data.write(name, "");
        // Growing an empty file fills it with zero bytes, so there is no line end anywhere and the
        // whole file is a single line.
        std::filesystem::resize_file(data / name, kBeyond);
    }
    huge.write("module", "");
    std::filesystem::resize_file(huge / "module", 1ull << 30);
    // Each of these lines is empty and passes the limit on line length, so 17 MiB of them can only
    // be stopped by the limit on the whole file.
    data.write("blank.rec", std::string(17 << 20, '\n') + "clock 12:00:00\nheap 512000\ncard yes\n");
    std::string many;
    // Each line types 1000 characters, the most allowed, so no single line is at fault. Together
    // they are 1,001,000 characters, and with a press and a release for each that makes 2,002,000
    // key events, just past 2,000,000.
    for (int line = 0; line < 1001; ++line)
        many += std::to_string(1 + 1001 * line) + " type " + std::string(1000, 'x') + "\n";
    data.write("many.script", many);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the host stops reading the FIFO early
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"a script of one endless line", {"--script", path("zeros.script")}, 64, "zeros.script\":1: line too long"},
        {"a recording of one endless line", {"--replay", path("zeros.rec")}, 64, "zeros.rec\":1: line too long"},
        {"a FIFO of one endless line", {"--script", path("fifo")}, 64, "fifo\":1: line too long"},
        {"a recording past 16 MiB", {"--replay", path("blank.rec")}, 64, "blank.rec\": more than 16 MiB"},
        {"a script of too many keys", {"--script", path("many.script")}, 64, "more than 2000000 key events"},
        {"a device as the script", {"--script", "/dev/null"}, 64, "a device"},
        {"a huge module, no recording", {"--until", "10"}, 0, ""},
        {"a huge module, recorded", {"--until", "10", "--record", path("r.rec")}, 0, ""},
    };
    std::filesystem::create_symlink(huge / "module", data / "Game.mod");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread writer;
        // Opening a FIFO for writing waits until someone opens it for reading, so this needs a
        // thread of its own while the host runs.
        if (c.args[1] == path("fifo"))
            writer = std::thread([&] {
                std::ofstream out(path("fifo"), std::ios::binary);
                std::string zeros(1 << 20, '\0');
                // Once the host closes its end the write fails and the loop stops, so the full 64
                // MiB need not be taken. This relies on SIGPIPE being ignored, since the signal
                // would otherwise end the test program.
                for (int i = 0; i < 64 && out.write(zeros.data(), zeros.size()); ++i) {}
            });
        std::vector<std::string> args{"--data", data.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runHeadless(args);
        // Joined before any check, because destroying a thread that is still joinable terminates
        // the program.
        if (writer.joinable()) writer.join();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        // 32 MiB lies above the 16 MiB a recording may have and below the 64 MiB of the endless
        // lines and the 1 GiB module, so reading any of those whole would fail here.
        EXPECT_LT(r.bytesRead, 32u << 20);
    }
    // The leading line end ties the match to the start of a line.
    EXPECT_NE(readFileBytes(path("r.rec")).find("\nfile Game.mod "), std::string::npos);
}

// Every output is made new and renamed into place: a link where it goes is
// replaced, its target never written; a full disk is an error, not a file
// cut short.
TEST_F(HeadlessCli, OutputsNeverWriteThroughALinkAndAFullDiskIsAnError) {
    TempDir elsewhere;
    elsewhere.write("victim", "precious");
    for (const char* name : {"d", "p.png", "s.wav"}) std::filesystem::create_symlink(elsewhere / "victim", data / name);
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "20", "--dump", "10:" + path("d"), "--snap",
                               "end:" + path("p.png"), "--wav", path("s.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readFileBytes(elsewhere / "victim"), "precious");
    for (const char* name : {"d", "p.png", "s.wav"}) {
        // symlink_status looks at the link itself. Plain status would follow a link that was left
        // in place and report the victim as a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data / name))) << name;
        EXPECT_GT(std::filesystem::file_size(data / name), 100u) << name;
    }
    for (const std::string& output : {std::string("--wav"), std::string("--dump")}) {
        // Every write to /dev/full fails as if the disk had no room. A dump needs its retrace
        // number in front of the path.
        std::string value = output == "--wav" ? "/dev/full" : "10:/dev/full";
        RunResult full = runHeadless({"--data", data.path().string(), "--until", "20", output, value});
        EXPECT_EQ(full.exitCode, 64) << output;
        EXPECT_NE(full.errors.find("No space left"), std::string::npos) << full.errors;
    }
}

// Both runs share folder and script and differ only in the names of their outputs, so a name that
// leaked into a file would show as a difference.
TEST_F(HeadlessCli, SameArgumentsGiveTheSameBytes) {
    data.write("keys", "600 tap Right\n610 type hei\n650 press LCtrl\n");
    auto once = [&](const std::string& tag) {
        RunResult r = runHeadless({"--data", data.path().string(), "--script", path("keys"), "--until", "700", "--dump",
                                   "650:" + path(tag + ".dump"), "--snap", "end:" + path(tag + ".png"), "--wav",
                                   path(tag + ".wav")});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return readFileBytes(path(tag + ".dump")) + readFileBytes(path(tag + ".png")) +
               readFileBytes(path(tag + ".wav"));
    };
    std::string first = once("1");
    // Two empty results would also compare equal.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, once("2"));
}

// Renaming a finished file over /dev/null would turn the device into a regular file for the whole
// system. The device is also named by two outputs at once, which is refused as "twice" for an
// ordinary file.
TEST_F(HeadlessCli, DevicesAreWrittenInPlaceNeverReplaced) {
    RunResult r =
        runHeadless({"--data", data.path().string(), "--until", "20", "--wav", "/dev/null", "--dump", "10:/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(HeadlessCli, SoundRecordingCoversTheWholeRun) {
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "700", "--wav", path("s.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string wav = readFileBytes(path("s.wav"));
    // 700 retraces of 630 frames, 4 bytes a frame, after the 44-byte header.
    ASSERT_EQ(wav.size(), 44u + 700u * 630u * 4u);
    // Bytes 4 to 7 hold the RIFF size and are skipped. The form type and the first chunk's name
    // follow at 8.
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
}

TEST_F(HeadlessCli, TextModeSnapIsSevenHundredTwentyByFourHundred) {
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "10", "--snap", "10:" + path("t.png")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string png = readFileBytes(path("t.png"));
    ASSERT_GT(png.size(), 24u);
    // PNG stores numbers with the high byte first. Each char goes through uint8_t because a signed
    // char would spread its sign: 720 is 00 00 02 D0, and D0 must add 208 to 2 x 256, not a
    // negative number.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
    };
    // The width follows the 8-byte signature, the 4-byte chunk length and the 4 letters IHDR,
    // hence offset 16, with the height right after it at 20.
    EXPECT_EQ(be32(16), 720u);
    EXPECT_EQ(be32(20), 400u);
}

// Without a script no key ever arrives, so the time limit is what ends the run. It counts as a
// normal end with status 0, and the "end" capture is still written.
TEST_F(HeadlessCli, RunWithoutUntilEndsAfterOneHourOfProgramTime) {
    RunResult r = runHeadless({"--data", data.path().string(), "--dump", "end:" + path("e")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.errors.find("one hour"), std::string::npos) << r.errors;
    EXPECT_EQ(readDump(path("e")).mode, 0x13);  // the title menu, still waiting
}

TEST_F(HeadlessCli, CapturesNeverReachedAreNamed) {
    data.write("keys", "575 tap Space\n700 tap Esc\n");  // past the intro, then quit
    RunResult r =
        runHeadless({"--data", data.path().string(), "--script", path("keys"), "--dump", "9000:" + path("late")});
    // Status 1 is also what the fault matrix expects of a session that simply quits, so it is the
    // message, not the status, that tells of the missed capture.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("9000"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(path("late")));
}

}  // namespace
