// Recordings through plumpedal-headless: a scripted session recorded, played
// again exactly, and every way a replay can fail to match named.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>

#include "tests/support/headless_run.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"
#include "version.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

// A table any result beats, so the session types a name into it.
std::string lowTable() { return hiScoreFile({"Lowe", -32000, 1}); }

void freshData(const TempDir& dir, const std::string& folder) {
    std::filesystem::create_directory(dir / folder);
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        std::filesystem::copy_file(kData / f, dir / folder / f);
    dir.write(folder + "/Snurrbas.hi", lowTable());
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        freshData(dir_, "recorded");
        dir_.write("keys",
                   "575 tap Space\n800 tap Enter\n830 tap Enter\n900 press LCtrl\n950 press Right\n2000 release Right\n"
                   "2400 release LCtrl\n3000 tap Esc\n3200 type Åse æøå\n3300 tap Enter\n3600 tap Space\n3800 tap Esc\n"
                   "4000 tap Space\n");
        RunResult r =
            runHeadless({"--data", (dir_ / "recorded").string(), "--script", (dir_ / "keys").string(), "--record",
                         (dir_ / "session.rec").string(), "--wav", (dir_ / "recorded.wav").string()});
        ASSERT_EQ(r.exitCode, 1) << r.errors;
    }

    RunResult replay(const std::string& recording, const std::string& folder, std::vector<std::string> more = {}) {
        freshData(dir_, folder);
        std::vector<std::string> args{"--data", (dir_ / folder).string(), "--replay", (dir_ / recording).string()};
        args.insert(args.end(), more.begin(), more.end());
        return runHeadless(args);
    }

    void edit(const std::string& from, const std::string& to, const std::regex& line, const std::string& with) {
        std::string text = readFileBytes(dir_ / from), out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, line)) << "nothing to edit";
        dir_.write(to, m.prefix().str() + with + m.suffix().str());
    }

    TempDir dir_;
};

TEST_F(Replay, PlaysTheSessionAgainExactlyEveryTime) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    EXPECT_NE(recording.find("result exit 1"), std::string::npos) << recording;
    for (const char* folder : {"first", "second"}) {
        RunResult r =
            replay("session.rec", folder, {"--verify", "--wav", (dir_ / (std::string(folder) + ".wav")).string()});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        // Played in a folder of its own: the table in --data is left as it was.
        EXPECT_EQ(readFileBytes(dir_ / folder / "Snurrbas.hi"), lowTable());
        EXPECT_EQ(readFileBytes(dir_ / (std::string(folder) + ".wav")), readFileBytes(dir_ / "recorded.wav"));
    }
    // Recorded again from the replay: the same recording.
    RunResult r = replay("session.rec", "third", {"--record", (dir_ / "again.rec").string()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(readFileBytes(dir_ / "again.rec"), recording);
}

TEST_F(Replay, EveryDifferenceIsNamed) {
    struct Case {
        const char* what;
        std::regex line;
        std::string with;
        const char* named;
    };
    const Case cases[] = {
        {"a key line edited", std::regex("press scan:1F/73/literal"), "press scan:1E/61/literal",
         "the hi-score file differs"},
        {"a character at an exact time added", std::regex("3300 press Enter"),
         "3299+1000 typed 91 28\n3300 press Enter", "the hi-score file differs"},
        {"the exit status", std::regex("result exit 1"), "result exit 2", "the exit status differs"},
        {"the final screen", std::regex("result screen [0-9a-f]{32}"), "result screen 0123456789abcdef0123456789abcdef",
         "the final screen differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit("session.rec", "edited.rec", c.line, c.with);
        RunResult r = replay("edited.rec", std::string("edited-") + std::to_string(&c - cases), {"--verify"});
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
    }
}

// Script lines keep their meaning in a recording: the script the session
// was recorded from, tap and type lines and all, in place of the press and
// release lines the recording holds, plays the same session.
TEST_F(Replay, ScriptLinesInARecordingMeanWhatTheyMeanInAScript) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    std::string stripped = std::regex_replace(recording, std::regex("(^|\n)[0-9]+ (press|release) [^\n]*"), "");
    auto results = stripped.find("result ");
    ASSERT_NE(results, std::string::npos);
    dir_.write("scripted.rec", stripped.substr(0, results) + readFileBytes(dir_ / "keys") + stripped.substr(results));
    RunResult r = replay("scripted.rec", "scripted", {"--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// Everything in a folder, by name: what a replay must leave as it found.
std::map<std::string, std::string> folderBytes(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out[e.path().lexically_relative(dir).string()] = e.is_regular_file() ? readFileBytes(e.path()) : "(folder)";
    return out;
}

// The recording carries its starting table: it verifies in a folder whose
// table is another (or none), and the folder is left byte for byte as it was.
TEST_F(Replay, ARecordingCarriesItsTableAndLeavesTheFolderAsItWas) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    EXPECT_NE(recording.find("\nformat 2\nprogram " PLUMPEDAL_VERSION "\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\nhiscore-bytes 432 BEx"), std::string::npos) << recording;
    const std::string otherTable = hiScoreFile({"Lowe", 32512, 1});  // nothing enters it
    for (const std::string& table : {otherTable, std::string()}) {
        std::string folder = table.empty() ? "no-table" : "other-table";
        freshData(dir_, folder);
        if (table.empty())
            std::filesystem::remove(dir_ / folder / "Snurrbas.hi");
        else
            dir_.write(folder + "/Snurrbas.hi", table);
        auto before = folderBytes(dir_ / folder);
        RunResult r = runHeadless({"--data", (dir_ / folder).string(), "--replay", (dir_ / "session.rec").string(),
                                   "--verify", "--result", (dir_ / (folder + ".json")).string()});
        EXPECT_EQ(r.exitCode, 0) << folder << ": " << r.errors;
        EXPECT_EQ(folderBytes(dir_ / folder), before) << folder;
        // The games are seen in the recording's own table, not the folder's.
        EXPECT_NE(readFileBytes(dir_ / (folder + ".json")).find("\"rank\": 1,"), std::string::npos) << folder;
    }
}

// A data file of the folder that is not the one recorded with is taken from
// the game's own copies when those are it; one that is nowhere is refused,
// named. A recording of the older format (its table by hash alone) still
// plays in the folder itself where the files match, and is refused where not.
TEST_F(Replay, DataFilesComeFromTheFolderOrTheGamesOwnCopies) {
    freshData(dir_, "changed");
    std::ofstream(dir_ / "changed" / "Kv.Pcx", std::ios::app) << 'x';
    RunResult r =
        runHeadless({"--data", (dir_ / "changed").string(), "--replay", (dir_ / "session.rec").string(), "--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;

    // Recorded with that changed picture: no folder of the game's has it.
    RunResult made = runHeadless({"--data", (dir_ / "changed").string(), "--script", (dir_ / "keys").string(),
                                  "--record", (dir_ / "changed.rec").string()});
    ASSERT_EQ(made.exitCode, 1) << made.errors;
    r = replay("changed.rec", "fresh", {"--verify"});
    EXPECT_EQ(r.exitCode, 65) << r.errors;
    EXPECT_NE(r.errors.find("Kv.Pcx is not the file recorded with (here or among the game's own files)"),
              std::string::npos)
        << r.errors;

    std::string old = std::regex_replace(readFileBytes(dir_ / "session.rec"),
                                         std::regex("(format|program|hiscore-bytes) [^\n]*\n"), "");
    dir_.write("old.rec", old);
    r = replay("old.rec", "old", {"--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readFileBytes(dir_ / "old" / "Snurrbas.hi"), readFileBytes(dir_ / "recorded" / "Snurrbas.hi"));
    std::filesystem::remove(dir_ / "changed" / "Snurrbas.hi");
    r = runHeadless({"--data", (dir_ / "changed").string(), "--replay", (dir_ / "old.rec").string(), "--verify"});
    EXPECT_EQ(r.exitCode, 65) << r.errors;
    EXPECT_NE(r.errors.find("Kv.Pcx is not the file recorded with"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("Snurrbas.hi is missing"), std::string::npos) << r.errors;
}

// A replay its data files refuse (in a folder of its own, or in --data for
// an older recording) is refused before any output is opened: a FIFO named
// for the sound is given nothing, not even a WAV's header.
TEST_F(Replay, ARefusedReplayWritesNoOutput) {
    freshData(dir_, "changed");
    std::ofstream(dir_ / "changed" / "Kv.Pcx", std::ios::app) << 'x';
    RunResult made = runHeadless({"--data", (dir_ / "changed").string(), "--script", (dir_ / "keys").string(),
                                  "--record", (dir_ / "changed.rec").string()});
    ASSERT_EQ(made.exitCode, 1) << made.errors;
    dir_.write("old.rec", std::regex_replace(readFileBytes(dir_ / "changed.rec"),
                                             std::regex("(format|program|hiscore-bytes) [^\n]*\n"), ""));
    for (const char* recording : {"changed.rec", "old.rec"}) {
        SCOPED_TRACE(recording);
        freshData(dir_, std::string("fresh-") + recording);
        const std::filesystem::path fifo = dir_ / "sound.wav", dump = dir_ / "end.dump";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        FifoReader reader(fifo);
        RunResult r =
            runHeadless({"--data", (dir_ / (std::string("fresh-") + recording)).string(), "--replay",
                         (dir_ / recording).string(), "--wav", fifo.string(), "--dump", "end:" + dump.string()});
        EXPECT_EQ(r.exitCode, 65) << r.errors;
        EXPECT_NE(r.errors.find("Kv.Pcx is not the file recorded with"), std::string::npos) << r.errors;
        EXPECT_EQ(reader.finish(), "");
        EXPECT_FALSE(std::filesystem::exists(dump));
        std::filesystem::remove(fifo);
    }
}

// A recording of another version that does not replay says so, beside what
// differs; one of this version, or one that replays, says nothing of it.
TEST_F(Replay, ARecordingOfAnotherVersionIsNamedAsSuch) {
    const std::string other = "made by plumpedal 0.9.0; this is " PLUMPEDAL_VERSION;
    struct Case {
        const char* what;
        std::string program;
        std::regex line;
        std::string with;
        int exit;
        bool named;
    };
    const std::string version = "program " PLUMPEDAL_VERSION;
    const Case cases[] = {
        {"replays", "program 0.9.0", std::regex("result exit 1"), "result exit 1", 0, false},
        {"results differ", "program 0.9.0", std::regex("result exit 1"), "result exit 2", 1, true},
        {"a data file nowhere", "program 0.9.0", std::regex("file 1.fnt [0-9a-f]{32}"),
         "file 1.fnt 0123456789abcdef0123456789abcdef", 65, true},
        {"this version, results differ", version, std::regex("result exit 1"), "result exit 2", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit("session.rec", "versioned.rec", std::regex("program [^\n]*"), c.program);
        edit("versioned.rec", "versioned.rec", c.line, c.with);
        RunResult r = replay("versioned.rec", std::string("versioned-") + std::to_string(&c - cases), {"--verify"});
        EXPECT_EQ(r.exitCode, c.exit) << r.errors;
        EXPECT_EQ(r.errors.find(other) != std::string::npos, c.named) << r.errors;
    }
}

// The recording's name is outside text: every message that names it quotes
// it by the one rule (control bytes as \xNN, cut to 60 bytes).
TEST_F(Replay, EveryMessageQuotesTheRecordingsName) {
    const std::string name = "\x1b[2J" + std::string(40, 'x') + ".rec";
    const std::pair<std::regex, std::string> edits[] = {
        {std::regex("# A Plumpedal"), "# A Plumpedal"},  // replays exactly
        {std::regex("result exit 1"), "result exit 2"},  // differs
        {std::regex("file 1.fnt [0-9a-f]{32}"), "file 1.fnt 0123456789abcdef0123456789abcdef"},  // other data
        {std::regex("program [^\n]*"), "program 0.9.0\nformat 3"},  // a later format: refused as it is read
    };
    const std::string says[] = {"replayed exactly", "differs: the exit status", "cannot replay", "recording format 3"};
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(says[i]);
        edit("session.rec", name, edits[i].first, edits[i].second);
        RunResult r = replay(name, "quoted-" + std::to_string(i), {"--verify"});
        EXPECT_NE(r.errors.find(says[i]), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find('\x1b'), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("\\x1B[2J"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(" bytes, cut)"), std::string::npos) << r.errors;
    }
}

// A recording without result lines (cut short, or hand-made) plays; only
// --verify needs them. In either format: in a folder of its own, or in --data.
TEST_F(Replay, ARecordingWithoutResultsPlays) {
    std::string recording = readFileBytes(dir_ / "session.rec");
    dir_.write("noresults.rec", std::regex_replace(recording, std::regex("result [^\n]*\n"), ""));
    dir_.write("cut.rec", "clock 12:00:00\nheap 512000\ncard yes\n100+0 end\n");
    for (const auto& [file, exit] : {std::pair<const char*, int>{"noresults.rec", 1}, {"cut.rec", 0}}) {
        RunResult r = replay(file, std::string("played-") + file);
        EXPECT_EQ(r.exitCode, exit) << file << ": " << r.errors;
        EXPECT_EQ(r.errors, "") << file;
        r = replay(file, std::string("verified-") + file, {"--verify"});
        EXPECT_EQ(r.exitCode, 64) << file << ": " << r.errors;
        EXPECT_NE(r.errors.find("has no results to check"), std::string::npos) << r.errors;
    }
}

// A file line stands for one of the files the program reads, by its name in
// any case; any other name, or a second line for one file, is refused naming
// the line. A recording without a line for a file plays, and --verify
// refuses it naming the line it lacks.
TEST_F(Replay, FileLinesNameOnlyTheGamesOwnFiles) {
    const std::string recording = readFileBytes(dir_ / "session.rec");
    const auto at = recording.find("\nfile Kv.Pcx ") + 1;
    const std::string kvLine = recording.substr(at, recording.find('\n', at) + 1 - at), hash = kvLine.substr(12, 32);
    const std::string lineNumber = std::to_string(std::count(recording.begin(), recording.begin() + at, '\n') + 1);
    struct Case {
        const char* what;
        std::string line;  // in place of Kv.Pcx's
        std::vector<std::string> more;
        int exit;
        std::string says;
    };
    const std::string none =
        " is none of the files a session reads (tp2.mod, Game.mod, banana.mod, 1.fnt, 22.fnt, "
        "Kv.Pcx, Snurrbas.hi)";
    const Case cases[] = {
        {"a path out of the folder",
         "file ../../etc/passwd " + hash + "\n",
         {},
         64,
         "named.rec\":" + lineNumber + ": file \"../../etc/passwd\"" + none},
        {"an absolute path", "file /etc/passwd missing\n", {}, 64, ":" + lineNumber + ": file \"/etc/passwd\"" + none},
        {"a name with control bytes", "file Kv\x1b[2J.Pcx " + hash + "\n", {}, 64, "file \"Kv\\x1B[2J.Pcx\"" + none},
        {"a second line for one file",
         kvLine + "file TP2.MOD missing\n",
         {},
         64,
         ":" + std::to_string(std::stoi(lineNumber) + 1) + ": a second file line for tp2.mod"},
        {"the name in other case", "file KV.PCX " + hash + "\n", {"--verify"}, 0, ""},
        {"the name in other case, another file",
         "file kv.pcx 0123456789abcdef0123456789abcdef\n",
         {"--verify"},
         65,
         "Kv.Pcx is not the file recorded with"},
        {"no line for the file, played", "", {}, 1, ""},
        {"no line for the file, verified",
         "",
         {"--verify"},
         64,
         "has no line to check the replay against: file Kv.Pcx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("named.rec", recording.substr(0, at) + c.line + recording.substr(at + kvLine.size()));
        RunResult r = replay("named.rec", "named-" + std::to_string(&c - cases), c.more);
        EXPECT_EQ(r.exitCode, c.exit) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

// The system's temporary folder full (of blocks, or of files) is said as
// such where the replay's own folder is made and filled, never as a data
// file missing, and where the game's save fills it, never as a replay that
// differs; and nothing of the folder is left. Needs a small tmpfs.
TEST_F(Replay, AFullTemporaryFolderIsSaidAsSuch) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Room for the data files and the recording's table, a page each piece
    // begun, and none for the save the session makes.
    std::uintmax_t pages = 1;
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
        pages += (std::filesystem::file_size(kData / f) + 4095) / 4096;
    const std::pair<std::string, std::string> mounts[] = {
        {"nr_inodes=1", "cannot make a folder to play the recording in \""},  // its own folder: no inode left
        {"nr_inodes=2", "cannot make a folder to play the recording in \""},  // its owner's lock: none left
        {"nr_inodes=3", "cannot write tp2.mod into \""},  // the first file: no inode left
        {"size=64k", "cannot write tp2.mod into \""},  // the first module: no block left
        {"size=" + std::to_string(pages * 4096), "a file the game wrote into \""},  // the save: no block left
    };
    for (const auto& [options, says] : mounts) {
        SCOPED_TRACE(options);
        std::filesystem::path full = dir_ / ("full-" + options);
        std::filesystem::create_directory(full);
        if (::mount("tmpfs", full.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        ::setenv("TMPDIR", full.c_str(), 1);
        RunResult r = replay("session.rec", "in-" + options, {"--verify"});
        ::unsetenv("TMPDIR");
        EXPECT_EQ(r.exitCode, 64) << r.errors;
        EXPECT_NE(r.errors.find(says), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("the temporary folder is full (No space left on device)\n"), std::string::npos)
            << r.errors;
        EXPECT_EQ(r.errors.find("missing"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("differs"), std::string::npos) << r.errors;
        EXPECT_TRUE(std::filesystem::is_empty(full));
        ::umount(full.c_str());
    }
}

TEST(ReplayCommandLine, BadRecordingsAndCombinationsAreRefused) {
    TempDir dir;
    dir.write("cut.rec", "clock 12:00:00\nheap 512000\ncard yes\n100+0 end\n");
    dir.write("bad.rec", "clock 12:00:00\nheap 512000\ncard yes\n100+99999999999999 press Left\n");
    const std::string start = "clock 12:00:00\nheap 512000\ncard yes\n", hash(32, 'a');
    // Every retrace number has the one cap of --until.
    dir.write("until.rec", start + "until 24539882555\n");
    dir.write("press.rec", start + "252000001 press Left\n");
    dir.write("tap.rec", start + "252000001 tap Left\n");
    dir.write("timed.rec", start + "252000001+0 press Left\n");
    // Results --verify cannot check: it says which line is missing.
    std::string files;
    for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx", "Snurrbas.hi"})
        files += std::string("file ") + f + " " + hash + "\n";
    dir.write("noscreen.rec", start + files + "result exit 1\nresult sound " + hash + "\nresult hiscore missing\n");
    dir.write("nohashes.rec", start + files + "result exit 1\n");
    dir.write("nofiles.rec", start + "result exit 1\n");
    // The table's bytes: within their cap, in base64 as written, and the
    // table the file line names; a later format is named as such.
    const std::string named = "file Snurrbas.hi 99aa06d3014798d86001c324468d497f\n";
    dir.write("table.rec", start + named + "hiscore-bytes 1 AA==\n");
    dir.write("tablesize.rec", start + "hiscore-bytes 433 AA==\n");
    dir.write("tablebase64.rec", start + "hiscore-bytes 1 AB==\n");
    dir.write("tableless.rec", start + "hiscore-bytes missing\n");
    dir.write("later.rec", "format 3\nprogram 9.0.0\n" + start + "video yes\n");
    dir.write("version.rec", "program 1.0;rm\n" + start);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--verify"}, "--verify: goes with --replay"},
        {{"--replay", (dir / "cut.rec").string(), "--verify"}, "has no results to check"},
        {{"--replay", (dir / "cut.rec").string(), "--clock", "10:00:00"}, "a replay takes its input and start"},
        {{"--replay", (dir / "bad.rec").string()}, "bad.rec\":4: expected a time N+K"},
        {{"--replay", (dir / "none.rec").string()}, "cannot read recording"},
        {{"--replay", "/dev/null"}, "cannot read recording \"/dev/null\": a device"},
        {{"--replay", (dir / "until.rec").string(), "--verify"},
         "until.rec\":4: expected until N, a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "press.rec").string(), "--verify"},
         "press.rec\":4: expected a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "tap.rec").string(), "--verify"},
         "tap.rec\":4: expected a retrace number from 1 to 252000000"},
        {{"--replay", (dir / "timed.rec").string(), "--verify"},
         "timed.rec\":4: expected a time N+K (N at most 252000000"},
        {{"--replay", (dir / "noscreen.rec").string(), "--verify"}, "to check the replay against: result screen\n"},
        {{"--replay", (dir / "nohashes.rec").string(), "--verify"},
         "to check the replay against: result screen, result sound, result hiscore\n"},
        {{"--replay", (dir / "nofiles.rec").string(), "--verify"},
         "to check the replay against: file tp2.mod, file Game.mod, file banana.mod, file 1.fnt, file 22.fnt, "
         "file Kv.Pcx, file Snurrbas.hi, result screen, result sound, result hiscore\n"},
        {{"--replay", (dir / "table.rec").string()},
         "table.rec\":5: the table's bytes are not the Snurrbas.hi its file line"},
        {{"--replay", (dir / "tablesize.rec").string()},
         "tablesize.rec\":4: expected hiscore-bytes N BASE64 (N at most 432)"},
        {{"--replay", (dir / "tablebase64.rec").string()}, "tablebase64.rec\":4: expected the table's bytes in base64"},
        {{"--replay", (dir / "tableless.rec").string()},
         "tableless.rec\":4: the table's bytes are not the Snurrbas.hi"},
        {{"--replay", (dir / "later.rec").string()},
         "later.rec\": recording format 3, made by plumpedal 9.0.0; this is plumpedal " PLUMPEDAL_VERSION
         ", which reads formats up to 2"},
        {{"--replay", (dir / "version.rec").string()}, "version.rec\":1: expected program VERSION"},
    };
    for (const Case& c : cases) {
        RunResult r = runHeadless(c.args);
        EXPECT_EQ(r.exitCode, 64) << c.says;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

}  // namespace
