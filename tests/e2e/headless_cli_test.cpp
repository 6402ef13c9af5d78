// The headless host's command line and its guarantees: bad arguments exit
// 64 with one message, same arguments give the same bytes, runs end.
#include <gtest/gtest.h>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

class HeadlessCli : public ::testing::Test {
protected:
    void SetUp() override { data.write("1.fnt", std::string(2040, '\0')); }
    std::string path(const std::string& name) { return (data / name).string(); }
    TempDir data;
};

TEST_F(HeadlessCli, BadArgumentsExitSixtyFourWithAMessage) {
    data.write("bad.script", "10 tap Esc\n20 smash Enter\n");
    data.write("badkey.script", "10 press Hyper\n");
    data.write("badnum.script", "zero tap Esc\n");
    data.write("wrap.script", "18446744073709551615 tap A\n");
    data.write("long.script", "10 type " + std::string(1001, 'x') + "\n");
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
        {{"--script", path("bad.script")}, "bad.script:2:"},
        {{"--script", path("badkey.script")}, "Hyper"},
        {{"--script", path("badnum.script")}, "badnum.script:1:"},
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
        {{"--script", path("wrap.script")}, "wrap.script:1:"},
        {{"--script", path("long.script")}, "at most 1000"},
        {{"--wav", path("o"), "--dump", "5:" + path("o")}, "twice"},
        {{"--snap", "5:" + path("o"), "--dump", "5:" + path("o")}, "twice"},
        {{"--dump", "5:" + path("o"), "--dump", "9:" + data.path().string() + "/./o"}, "twice"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{"--data", data.path().string()};
        if (c.args[0] == "--data") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runHeadless(args);
        EXPECT_EQ(r.exitCode, 64) << c.args[0];
        EXPECT_NE(r.errors.find(c.mentions), std::string::npos) << c.args[0] << ": " << r.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(path("o")));
    for (const auto& e : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

// Outside text in a message is cut short and shows no raw control bytes.
TEST_F(HeadlessCli, MessagesQuoteOutsideTextCutToASaneLength) {
    std::string key = "\x1b[2J\x1b]0;owned\x07" + std::string(100000, 'k');  // an argument's limit is 128 KiB
    data.write("huge.script", "10 press " + key + std::string(4 << 20, 'k') + "\n");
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
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data / name))) << name;
        EXPECT_GT(std::filesystem::file_size(data / name), 100u) << name;
    }
    for (const std::string& output : {std::string("--wav"), std::string("--dump")}) {
        std::string value = output == "--wav" ? "/dev/full" : "10:/dev/full";
        RunResult full = runHeadless({"--data", data.path().string(), "--until", "20", output, value});
        EXPECT_EQ(full.exitCode, 64) << output;
        EXPECT_NE(full.errors.find("No space left"), std::string::npos) << full.errors;
    }
}

TEST_F(HeadlessCli, SameArgumentsGiveTheSameBytes) {
    data.write("keys", "600 tap Right\n610 type hei\n650 press LCtrl\n");
    auto once = [&](const std::string& tag) {
        RunResult r = runHeadless({"--data", data.path().string(), "--script", path("keys"), "--until", "700",
                                   "--dump", "650:" + path(tag + ".dump"), "--snap", "end:" + path(tag + ".png"),
                                   "--wav", path(tag + ".wav")});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return readFileBytes(path(tag + ".dump")) + readFileBytes(path(tag + ".png")) + readFileBytes(path(tag + ".wav"));
    };
    std::string first = once("1");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, once("2"));
}

TEST_F(HeadlessCli, DevicesAreWrittenInPlaceNeverReplaced) {
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "20", "--wav", "/dev/null", "--dump", "10:/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(HeadlessCli, SoundRecordingCoversTheWholeRun) {
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "700", "--wav", path("s.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string wav = readFileBytes(path("s.wav"));
    // 700 retraces of 630 frames, 4 bytes a frame, after the 44-byte header.
    ASSERT_EQ(wav.size(), 44u + 700u * 630u * 4u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
}

TEST_F(HeadlessCli, TextModeSnapIsSevenHundredTwentyByFourHundred) {
    RunResult r = runHeadless({"--data", data.path().string(), "--until", "10", "--snap", "10:" + path("t.png")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::string png = readFileBytes(path("t.png"));
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 720u);
    EXPECT_EQ(be32(20), 400u);
}

TEST_F(HeadlessCli, RunWithoutUntilEndsAfterOneHourOfProgramTime) {
    RunResult r = runHeadless({"--data", data.path().string(), "--dump", "end:" + path("e")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.errors.find("one hour"), std::string::npos) << r.errors;
    EXPECT_EQ(readDump(path("e")).mode, 0x13);  // the title menu, still waiting
}

TEST_F(HeadlessCli, CapturesNeverReachedAreNamed) {
    data.write("keys", "575 tap Space\n700 tap Esc\n");  // past the intro, then quit
    RunResult r = runHeadless({"--data", data.path().string(), "--script", path("keys"), "--dump", "9000:" + path("late")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("9000"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(path("late")));
}

}  // namespace
