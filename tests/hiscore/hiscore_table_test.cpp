// The hi-score table and "Snurrbas.hi": the default table and new file,
// placing results, entering a name through the console, and saves that
// never leave the file damaged.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "hiscore/hiscore_table.h"
#include "hosts/session/script.h"
#include "platform/console.h"
#include "platform/cp865.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "tests/support/headless_run.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace hiscore;
namespace dos = platform::dos;

class HiScoreTest : public MachineTest {
protected:
    void SetUp() override { start({}); }

    // A fresh machine in the test's folder, with keys typed from retrace 10 on.
    void start(const std::string& script) {
        std::istringstream in(script);
        powerOn({}, {}, hosts::session::parseScript(in, "keys"));
        dos::setWorkingDirectory(dir.path());
        platform::vga::setVideoMode(platform::vga::kTextMode);
        platform::console::setDirectVideo(false);
    }

    // A file of ten entries with the given scores, names "P1".."P10".
    static std::vector<HiScoreRank> ranksWith(std::initializer_list<int> scores) {
        std::vector<HiScoreRank> ranks;
        for (int s : scores) ranks.push_back({"P" + std::to_string(ranks.size() + 1), static_cast<std::int16_t>(s), 2});
        return ranks;
    }
    std::string fileWith(std::initializer_list<int> scores) { return hiScoreFile(ranksWith(scores)); }

    std::string textRow(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(platform::vga::vgaState.text[2 * (80 * row + c)]);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }

    int stopCode(void (*f)()) {
        try {
            f();
        } catch (const dos::ProgramExit& e) {
            return e.code;
        }
        return 0;
    }

    TempDir dir;
};

TEST_F(HiScoreTest, WithoutAFileTheDefaultTableIsWrittenAsANewFile) {
    loadHiScores();
    for (const HiScoreEntry& e : hiScoreTable.entries) {
        EXPECT_EQ(e.nameText(), "Knurrvik");
        EXPECT_EQ(e.score, 200);
        EXPECT_EQ(e.difficulty, 0);
    }
    std::string file = readFileBytes(dir / "Snurrbas.hi");
    ASSERT_EQ(file.size(), 432u);
    EXPECT_EQ(file.substr(0, 9), "\x08Knurrvik");
    EXPECT_EQ(std::uint8_t(file[41]), 200);
    EXPECT_EQ(std::uint8_t(file[42]), 0);
    EXPECT_EQ(file.substr(396, 9), "\x08Knurrvik");  // the tenth entry's start
    // Loading it again gives the same table; the tenth score lives only in memory.
    resetHiScoreTable();
    loadHiScores();
    EXPECT_EQ(hiScoreTable.entries[9].nameText(), "Knurrvik");
    EXPECT_EQ(hiScoreTable.entries[9].score, 0);
    EXPECT_EQ(hiScoreTable.entries[8].score, 200);
}

TEST_F(HiScoreTest, ResultsMustBeatAScoreAndOnlyNineRanksCanBeWon) {
    loadHiScores();  // the default table: ten times 200
    struct Case {
        int result, rank;
    } defaults[] = {{200, 0}, {201, 1}, {-5, 0}, {32767, 1}};
    for (auto c : defaults) EXPECT_EQ(placeScore(static_cast<std::int16_t>(c.result)), c.rank) << c.result;

    dir.write("Snurrbas.hi", fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50}));
    loadHiScores();
    hiScoreTable.entries[9].score = 50;  // the tenth score as an earlier entry this run left it
    Case cases[] = {{600, 5}, {601, 4}, {901, 1}, {150, 9}, {100, 0}, {75, 0}, {-1000, 0}};
    for (auto c : cases) EXPECT_EQ(placeScore(static_cast<std::int16_t>(c.result)), c.rank) << c.result;
}

TEST_F(HiScoreTest, ScoreTimesDifficultyIsHeldToSixteenBits) {
    struct Case {
        int score, difficulty, result;
    } cases[] = {{150, 3, 450}, {-200, 2, -400}, {12000, 3, 32767}, {-12000, 3, -32768}, {32767, 1, 32767}};
    for (auto c : cases)
        EXPECT_EQ(resultOf(static_cast<std::int16_t>(c.score), static_cast<std::int16_t>(c.difficulty)), c.result);
}

TEST_F(HiScoreTest, EnteringMovesTheRanksDownAndAsksForTheName) {
    start("10 type Ola\n20 tap Enter\n");
    dir.write("Snurrbas.hi", fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50}));
    loadHiScores();
    enterHiScore(7, 333, 3);
    EXPECT_EQ(textRow(0), "! You are in! Rank 7!!");
    EXPECT_EQ(textRow(1), "");
    EXPECT_EQ(platform::cp865ToUtf8(textRow(2)), " Jøur næim : Ola");
    const auto& e = hiScoreTable.entries;
    EXPECT_EQ(e[6].nameText(), "Ola");
    EXPECT_EQ(e[6].score, 333);
    EXPECT_EQ(e[6].difficulty, 3);
    EXPECT_EQ(e[5].nameText(), "P6");
    EXPECT_EQ(e[7].nameText(), "P7");
    EXPECT_EQ(e[9].nameText(), "P9");  // P10 is gone
    EXPECT_EQ(e[9].score, 100);
}

TEST_F(HiScoreTest, FirstPlaceGetsItsOwnLineAndNamesAreCutToForty) {
    start("10 type ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghi\n90 tap Enter\n");
    loadHiScores();
    enterHiScore(1, 500, 1);
    EXPECT_EQ(textRow(0), "! You are in! Rank 1!!");
    EXPECT_EQ(textRow(1), " Stoopid!! 1st place! Fuck you!");
    EXPECT_EQ(hiScoreTable.entries[0].nameText(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
    EXPECT_EQ(hiScoreTable.entries[1].nameText(), "Knurrvik");

    start("10 tap Enter\n");
    loadHiScores();
    enterHiScore(2, 500, 1);
    EXPECT_EQ(hiScoreTable.entries[1].nameText(), "");
    EXPECT_EQ(hiScoreTable.entries[1].score, 500);

    start("10 type Olx\n20 tap Backspace\n25 type a\n30 tap Enter\n");
    loadHiScores();
    enterHiScore(3, 500, 1);
    EXPECT_EQ(hiScoreTable.entries[2].nameText(), "Ola");
    EXPECT_EQ(platform::cp865ToUtf8(textRow(2)), " Jøur næim : Ola");
}

// Killed at any moment of a save, the file is the old table or the new one.
TEST_F(HiScoreTest, AKillDuringSavesLeavesTheOldOrTheNewTable) {
    loadHiScores();
    HiScoreTable a = hiScoreTable, b = hiScoreTable;
    for (auto& e : b.entries) e.setName("Bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), e.score = 999;
    auto bytesOf = [](const HiScoreTable& t) {
        auto all = tableBytes(t);
        return std::string(all.begin(), all.begin() + kFileBytes);
    };
    const std::string old = bytesOf(a), fresh = bytesOf(b);
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                hiScoreTable = i % 2 ? b : a;
                saveHiScores();
            }
        }
        // Killed a little later each round, at another point of its saves:
        // what the test plays, not a wait for something.
        ::usleep(static_cast<useconds_t>(300 + 700 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::string file = readFileBytes(dir / "Snurrbas.hi");
        ASSERT_TRUE(file == old || file == fresh) << "round " << round << ": " << file.size() << " bytes";
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != "Snurrbas.hi") std::filesystem::remove(entry.path());  // a save cut short
    }
}

TEST_F(HiScoreTest, SavingKeepsTheBytesBeyondTheTableAndOddLengthBytes) {
    std::string file = fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    file[0] = static_cast<char>(200);  // a name length past 40: kept, never read past 40
    dir.write("Snurrbas.hi", file + "tail bytes");
    loadHiScores();
    EXPECT_EQ(hiScoreTable.entries[0].nameText().size(), 40u);
    hiScoreTable.entries[3].score = 4242;
    saveHiScores();
    std::string saved = readFileBytes(dir / "Snurrbas.hi");
    ASSERT_EQ(saved.size(), 442u);
    EXPECT_EQ(std::uint8_t(saved[0]), 200);
    EXPECT_EQ(saved.substr(432), "tail bytes");
    EXPECT_EQ(std::uint8_t(saved[3 * 44 + 41]) | std::uint8_t(saved[3 * 44 + 42]) << 8, 4242);
}

TEST_F(HiScoreTest, AFailedSaveStopsWithAnIoErrorAndLeavesTheOldFile) {
    std::string file = fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    dir.write("Snurrbas.hi", file);
    loadHiScores();
    hiScoreTable.entries[0].score = 1;
    // The save's temporary file cannot be made: the disk is full.
    dos::dosState.failOpenErrno = ENOSPC;
    dos::dosState.failOpenName = ".Snurrbas.hi.new";
    EXPECT_EQ(stopCode(saveHiScores), dos::error::DiskWrite);
    EXPECT_EQ(readFileBytes(dir / "Snurrbas.hi"), file);
    dos::dosState.failOpenErrno = 0;
    // A folder in the file's own place: the open for saving fails.
    std::filesystem::remove(dir / "Snurrbas.hi");
    std::filesystem::create_directory(dir / "Snurrbas.hi");
    EXPECT_NE(stopCode(saveHiScores), 0);
    EXPECT_NE(stopCode(loadHiScores), 0) << "nor can a new file be made there";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Snurrbas.hi"));
}

// Only a file that is not there is missing. One that is there but cannot be
// opened is the error stop, and is never overwritten with the default table.
TEST_F(HiScoreTest, AFileThatCannotBeOpenedStopsTheProgramAndIsLeftAsItIs) {
    const std::string file = fileWith({900, 800, 700});
    struct Case {
        const char* what;
        int injected;  // an errno for the open, 0: a real case
    } cases[] = {{"no permission", EACCES}, {"an I/O error", EIO}, {"a read-only disk", EROFS},
                 {"a link that loops", 0},  {"a FIFO", 0},         {"write-only", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
        std::string what = c.what;
        if (what == "a link that loops") {
            std::filesystem::create_symlink("Snurrbas.hi", dir / "Snurrbas.hi");
        } else if (what == "a FIFO") {
            ASSERT_EQ(::mkfifo((dir / "Snurrbas.hi").c_str(), 0644), 0);
        } else {
            dir.write("Snurrbas.hi", file);
        }
        if (what == "write-only") {
            ::chmod((dir / "Snurrbas.hi").c_str(), 0200);
            if (::geteuid() == 0) continue;  // root reads it anyway; the injected cases stand for it
        }
        dos::dosState.failOpenErrno = c.injected;
        dos::dosState.failOpenName = "Snurrbas.hi";
        EXPECT_EQ(stopCode(loadHiScores), dos::error::AccessDenied);
        dos::dosState.failOpenErrno = 0;
        std::filesystem::file_status st = std::filesystem::symlink_status(dir / "Snurrbas.hi");
        if (what == "a link that loops") {
            EXPECT_TRUE(std::filesystem::is_symlink(st));
        } else if (what == "a FIFO") {
            EXPECT_TRUE(std::filesystem::is_fifo(st));
        }
        if (std::filesystem::is_regular_file(st)) {
            ::chmod((dir / "Snurrbas.hi").c_str(), 0644);
            EXPECT_EQ(readFileBytes(dir / "Snurrbas.hi"), file);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing made beside it";
    }
}

// Temporaries of a killed run with this process's id are no obstacle, and
// the next save clears them away.
TEST_F(HiScoreTest, StaleTemporaryFilesBlockNoSaveAndAreRemoved) {
    std::string pid = std::to_string(::getpid());
    dir.write(".Snurrbas.hi.new" + pid, "half a table");
    std::filesystem::create_directory(dir / (".Snurrbas.hi.new" + pid + "-9"));  // not a file we made: left
    for (int k = 0; k < 50; ++k) dir.write(".Snurrbas.hi.new" + pid + "-" + std::to_string(k == 9 ? 99 : k), "stale");
    loadHiScores();
    hiScoreTable.entries[0].score = 999;
    EXPECT_EQ(stopCode(saveHiScores), 0);
    std::string saved = readFileBytes(dir / "Snurrbas.hi");
    EXPECT_EQ(std::uint8_t(saved[41]) | std::uint8_t(saved[42]) << 8, 999);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Snurrbas.hi.new" + pid + "-9", "Snurrbas.hi"}));
}

// A save file linked into a synced folder: read through the link, saved
// where it leads (through a temporary file beside it), the link kept.
TEST_F(HiScoreTest, ALinkedFileIsSavedWhereTheLinkLeads) {
    TempDir synced;
    const std::string file = fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    synced.write("mine.hi", file + "tail");
    std::filesystem::create_symlink(synced / "mine.hi", dir / "Snurrbas.hi");
    loadHiScores();
    EXPECT_EQ(hiScoreTable.entries[0].nameText(), "P1");
    hiScoreTable.entries[0].setName("Kari");
    saveHiScores();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Snurrbas.hi"));
    std::string saved = readFileBytes(synced / "mine.hi");
    EXPECT_EQ(saved.substr(1, 4), "Kari");
    EXPECT_EQ(saved.substr(432), "tail");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(synced.path()), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // A link to a file not yet there: the new file is made where it leads.
    std::filesystem::remove(dir / "Snurrbas.hi");
    std::filesystem::create_symlink("sub/new.hi", dir / "Snurrbas.hi");
    std::filesystem::create_directory(dir / "sub");
    loadHiScores();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Snurrbas.hi"));
    EXPECT_EQ(std::filesystem::file_size(dir / "sub/new.hi"), kFileBytes);
}

TEST_F(HiScoreTest, AShortFileIsARunTimeErrorAndIsLeftAsItIs) {
    std::string file = fileWith({900, 800}).substr(0, 431);
    dir.write("snurrbas.HI", file);  // names are not case-sensitive
    EXPECT_EQ(stopCode(loadHiScores), dos::error::DiskRead);
    EXPECT_EQ(readFileBytes(dir / "snurrbas.HI"), file);
    EXPECT_FALSE(std::filesystem::exists(dir / "Snurrbas.hi"));
}

// Two games in one folder: this one waits at the name prompt while another
// saves. The save takes the file as it is now and puts this run's one entry
// into it by the usual rules; the other game's entry stays.
TEST_F(HiScoreTest, ASaveKeepsWhatAnotherGameSavedMeanwhile) {
    const std::string base = fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
    auto withEntry = [&](int rank, const char* name, int score) {
        std::vector<HiScoreRank> ranks = ranksWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50});
        ranks.insert(ranks.begin() + rank - 1, {name, static_cast<std::int16_t>(score), 1});
        ranks.pop_back();
        return hiScoreFile(ranks);
    };
    auto names = [](const std::string& file) {
        std::string out;
        for (std::size_t r = 0; r + 36 <= file.size(); r += 44) out += file.substr(r + 1, std::uint8_t(file[r])) + " ";
        return out;
    };
    struct Case {
        const char* what;
        int myRank, myScore;  // 0: this game earned no rank
        int theirRank, theirScore;
        const char* names;  // the file's ten names after the save
        int savedRank;  // where this run's entry went, as the session's result reports it
    } cases[] = {
        {"both kept, each in its place", 5, 550, 3, 750, "P1 P2 Bert P3 P4 Anna P5 P6 P7 P8 ", 6},
        {"an equal score saved first keeps the higher place", 5, 550, 5, 550, "P1 P2 P3 P4 Bert Anna P5 P6 P7 P8 ", 6},
        {"pushed to the tenth place, this run's entry is not entered", 9, 150, 2, 850,
         "P1 Bert P2 P3 P4 P5 P6 P7 P8 P9 ", 0},
        {"no rank earned here: the other game's entry still stays", 0, 0, 1, 999, "Bert P1 P2 P3 P4 P5 P6 P7 P8 P9 ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("10 type Anna\n20 tap Enter\n");
        resetHiScoreUpdate();
        dir.write("Snurrbas.hi", base);
        loadHiScores();
        if (c.myRank) enterHiScore(c.myRank, static_cast<std::int16_t>(c.myScore), 1);
        dir.write("Snurrbas.hi", withEntry(c.theirRank, "Bert", c.theirScore));  // the other game's save
        saveHiScores();
        EXPECT_EQ(names(readFileBytes(dir / "Snurrbas.hi")), c.names);
        EXPECT_EQ(names(std::string(reinterpret_cast<const char*>(tableBytes(hiScoreTable).data()), kFileBytes)),
                  c.names);  // the screen shows what was saved
        EXPECT_EQ(hiScoreUpdate.savedRank, c.savedRank);
        // Saved again in the same run (another game saved once more): the
        // entry is not entered twice.
        std::string saved = readFileBytes(dir / "Snurrbas.hi");
        dir.write("Snurrbas.hi", saved.substr(0, 43) + "\x02" + saved.substr(44));
        saveHiScores();
        EXPECT_EQ(names(readFileBytes(dir / "Snurrbas.hi")), c.names);
        EXPECT_EQ(readFileBytes(dir / "Snurrbas.hi")[43], 2);
    }
}

// Another game's save in progress holds the folder's lock: this save waits
// for it, then reads the file that save wrote, so the other entry stays.
TEST_F(HiScoreTest, ASaveWaitsForAnotherGamesSaveInProgress) {
    start("10 type Anna\n20 tap Enter\n");
    dir.write("Snurrbas.hi", fileWith({900, 800, 700, 600, 500, 400, 300, 200, 100, 50}));
    loadHiScores();
    enterHiScore(5, 550, 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The other game: its lock taken, its file written a moment later.
        dos::UpdateLock lock(kFileName);
        ::write(ready[1], "x", 1);
        ::usleep(300000);  // the lock held a while: what the test plays
        dir.write("Snurrbas.hi", fileWith({999, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
        ::_exit(0);
    }
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    saveHiScores();
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    std::string saved = readFileBytes(dir / "Snurrbas.hi");
    EXPECT_EQ(saved.substr(1, 2), "P1");  // the other game's 999
    EXPECT_EQ(std::uint8_t(saved[41]) | std::uint8_t(saved[42]) << 8, 999);
    EXPECT_EQ(saved.substr(5 * 44 + 1, 4), "Anna");  // 550 below its 600
}

}  // namespace
