// The start-up screen, the memory check and the exit screen, run whole
// through plumpedal-headless.
#include <gtest/gtest.h>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"

namespace {

// Runs the start-up screen, memory check and exit screen whole and checks them by the screens they
// leave. Each test passes options to run(), which points the program at the fixture's data folder,
// asks for dumps at chosen retraces or at the end, and reads them back with readDump to compare
// text, colours and video mode. Dumps go to a second folder, so they never mix with the game's
// data. Rows and columns count from 1 in row() and attribute(), which takes the column first, but
// rows() is a vector counted from 0.
class ShellRun : public ::testing::Test {
protected:
    // The real "tp2.mod": while the intro loads it the start-up screen's last rows show.
    void SetUp() override {
        // 2040 bytes is the least that loads: the font failure test expects error 100 for a file
        // one byte shorter.
        data.write("1.fnt", std::string(2040, '\x18'));
        std::filesystem::copy_file(std::filesystem::path(PLUMPEDAL_DATA_DIR) / "tp2.mod", data / "tp2.mod");
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", data.path().string()});
        return runHeadless(args);
    }
    std::string out(const std::string& name) { return (work / name).string(); }

    TempDir data, work;
};

// Entry 0 is screen row 1. The list stops at row 14 because rows() leaves out the blank rows below
// the last text.
const std::vector<std::string> kStartupRowsToOk = {
    " Knurrvik presents : PLUMPEDAL v1.00  -  the hopping face from the fjords",
    "",
    "Plumpedal_Init : 0x100",
    "Plumpedal_MemAvail(heap) : 512000 bytes",
    "That's ENOUGH _Dust : 4x000",
    "Prep_aring~sOme : shit",
    "SoYou_maywait ABIT : longer",
    "",
    "Testing your IQ : [..........................]",
    " IQ_far_below_average = OK",
    "Testing Brain activity : LOW",
    "",
    "Setting up manipulating commercials...",
    "OK",
};

TEST_F(ShellRun, StartupScreenEndsWithTheFiveHundredSeventyEighthRetrace) {
    // The dumps lie on both sides of the change: at 578 "OK" is still the last row, by 580 the
    // loading text stands in row 16.
    RunResult r = run({"--until", "600", "--dump", "578:" + out("a"), "--dump", "580:" + out("b")});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Dump a = readDump(out("a")), b = readDump(out("b"));
    EXPECT_EQ(a.mode, 0x03);
    EXPECT_EQ(a.rows(), kStartupRowsToOk);
    // The title is 73 characters long, so going to column 76 also checks that yellow on blue
    // reaches past the text.
    for (int c = 1; c <= 76; ++c) EXPECT_EQ(a.attribute(c, 1), 0x1E) << c;
    EXPECT_EQ(a.attribute(1, 3), 0x07);
    EXPECT_EQ(a.attribute(1, 14), 0x07);
    EXPECT_EQ(b.row(16), "Loading Module....");
    EXPECT_EQ(b.row(17), "");
    EXPECT_EQ(b.row(18), "To play the game : Use left+right arrow + Ctrl to JUMP");
}

TEST_F(ShellRun, RowsAndDotsAppearOnTheirRetraces) {
    // Rows 3..7 take 95 retraces; the first dot follows 25 more, the last
    // comes 325 retraces after the row.
    struct Case {
        // Cases stand in pairs around a change. Row 9 comes on retrace 96, so its first dot is due
        // on 96 + 25 = 121 and its last on 96 + 325 = 421, where the count goes from 24 to 26 at
        // once. Row 8 is blank, so the rows shown go from 7 straight to 9.
        int retrace;
        int rowsShown;
        std::size_t dots;
    } cases[] = {{10, 3, 0}, {11, 4, 0}, {95, 7, 0}, {96, 9, 0}, {120, 9, 0}, {121, 9, 1}, {420, 9, 24}, {421, 9, 26}};
    // One run takes all the dumps, each in a file named after its retrace; 430 lies past the last
    // of them.
    std::vector<std::string> args{"--until", "430"};
    for (const auto& c : cases)
        args.insert(args.end(), {"--dump", std::to_string(c.retrace) + ":" + out(std::to_string(c.retrace))});
    RunResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    for (const auto& c : cases) {
        Dump d = readDump(out(std::to_string(c.retrace)));
        EXPECT_EQ(d.rows().size(), static_cast<std::size_t>(c.rowsShown)) << "retrace " << c.retrace;
        // Before retrace 96 there is no row 9 to count in. Its other text holds no full stop, so
        // the count is the dots alone.
        if (c.rowsShown >= 9) {
            std::string row9 = d.row(9);
            EXPECT_EQ(static_cast<std::size_t>(std::count(row9.begin(), row9.end(), '.')), c.dots) << c.retrace;
        }
    }
}

TEST_F(ShellRun, DigitIsTheSameWhateverTheClock) {
    for (const char* clock : {"00:00:00", "07:31:12", "23:59:59"}) {
        // By retrace 100 row 5 is complete, since rows 3 to 7 are done at 95.
        RunResult r = run({"--clock", clock, "--until", "100", "--dump", "100:" + out("d")});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(readDump(out("d")).row(5), "That's ENOUGH _Dust : 4x000") << clock;
    }
}

TEST_F(ShellRun, ExactlyTwoHundredTwentyThousandBytesPass) {
    // The limit is inclusive: 220000 goes on to loading, while 219999 in the next test is refused.
    RunResult pass = run({"--heap", "220000", "--until", "600", "--dump", "580:" + out("p")});
    ASSERT_EQ(pass.exitCode, 0) << pass.errors;
    EXPECT_EQ(readDump(out("p")).row(4), "Plumpedal_MemAvail(heap) : 220000 bytes");
    EXPECT_EQ(readDump(out("p")).row(16), "Loading Module....");
}

TEST_F(ShellRun, TooLittleMemoryShowsTheFailureBlockAndExitsOne) {
    // No --until is needed, as the program ends by itself; "end:" dumps the screen it leaves.
    RunResult r = run({"--heap", "219999", "--dump", "end:" + out("f")});
    EXPECT_EQ(r.exitCode, 1);
    Dump d = readDump(out("f"));
    std::vector<std::string> rows = d.rows();
    // Stops the test here on a wrong count, because the indexing up to rows[12] below would run
    // past the end.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[3], "Plumpedal_MemAvail(heap) : 219999 bytes");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "Whoppsa!");
    EXPECT_EQ(rows[6], "Not enough memory to run this game!");
    // The shortfall is 220000 less the heap: 1 here, and the full 220000 for the empty heap below,
    // where row(8) is this same line.
    EXPECT_EQ(rows[7], "You need AT LEAST 1 more bytes to run this");
    EXPECT_EQ(rows[8], "fantastic game");
    EXPECT_EQ(rows[9], "");
    EXPECT_NE(rows[10].find('@'), std::string::npos);  // the hotline is an address
    EXPECT_EQ(rows[11], "");
    EXPECT_NE(rows[12].find("Tullekit"), std::string::npos);
    EXPECT_EQ(d.attribute(1, 6), 0x07);

    RunResult none = run({"--heap", "0", "--dump", "end:" + out("z")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(readDump(out("z")).row(8), "You need AT LEAST 220000 more bytes to run this");
}

TEST_F(ShellRun, EscAtTheMenuShowsTheExitScreenAndExitsOne) {
    data.write("keys", "700 tap Space\n900 tap Esc\n");  // cuts the intro short, then quits
    RunResult r = run({"--script", (data / "keys").string(), "--dump", "end:" + out("x")});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    Dump d = readDump(out("x"));
    // Its 22 rows are 25 lines with the three that open with an empty line;
    // the line end after the last scrolls the page up by one, so the red
    // "Caution : READ THIS!" has just left the top, as it did under DOS.
    const std::vector<std::pair<std::string, std::uint8_t>> expected = {
        {"", 0x07},
        {"The meaning of life has been discovered.", 0x07},
        {"", 0x07},
        {"The coder of this game has found his nirvana.", 0x07},
        {"He wishes to continue making games,", 0x07},
        {"but maybe in a more professional style. Anyone interested??", 0x07},
        {"", 0x07},
        {"If you want to get in touch with him for *any* reason,", 0x07},
        {"*", 0x07},  // the contact line
        {"", 0x07},
        {"*", 0x0A},  // the credits heading
        {"-----------------------", 0x0A},
        {"  Code*", 0x0A},
        {"  Music*", 0x0A},
        {"*", 0x0A},
        {"  GfX*", 0x0A},
        {"*", 0x0A},
        {"  Idea & Moral by", 0x0A},
        {"*", 0x0A},
        {"", 0x0A},
        {" (Featuring : endmusic by :", 0x0A},
        {"*", 0x0F},  // the composer
        {"", 0x0F},
        {"Thx to all! (this game has no design due to laziness)", 0x0F},
        {"", 0x07},
    };
    // Inside the loop r is the screen row and hides the RunResult of that name.
    for (int r = 1; r <= 25; ++r) {
        const auto& [text, attribute] = expected[r - 1];
        // A final * means the row starts with the text before it and goes on. The size compared
        // still counts the *, so "  Code*" needs at least 8 characters, two more than its prefix;
        // a lone * takes any row of two or more.
        if (text.ends_with('*')) {
            EXPECT_EQ(d.row(r).rfind(text.substr(0, text.size() - 1), 0), 0u) << "row " << r << ": " << d.row(r);
            EXPECT_GT(d.row(r).size(), text.size()) << "row " << r;
        } else {
            EXPECT_EQ(d.row(r), text) << "row " << r;
        }
        if (!d.row(r).empty()) {
            // Colour is read at the first visible character: "  Idea" has it at index 2, so column
            // 3. Blank rows have none, and their attribute in the table is not checked.
            int column = 1 + static_cast<int>(d.row(r).find_first_not_of(' '));
            EXPECT_EQ(d.attribute(column, r), attribute) << "row " << r;
        }
    }
}

TEST_F(ShellRun, FontFileFailuresStopWithTheirRuntimeErrors) {
    struct Case {
        const char* what;
        int code;
    } cases[] = {{"missing", 2}, {"short", 100}, {"directory", 5}};
    for (const auto& c : cases) {
        // A folder for each case, since the fixture's own already holds a good font. "missing"
        // writes no font at all.
        TempDir dir;
        if (std::string(c.what) == "short") dir.write("1.fnt", std::string(2039, 'x'));
        if (std::string(c.what) == "directory") std::filesystem::create_directory(dir / "1.fnt");
        dir.write("keys", "575 tap Space\n");  // past the intro, which has no song here
        RunResult r = runHeadless(
            {"--data", dir.path().string(), "--script", (dir / "keys").string(), "--dump", "end:" + out("e")});
        EXPECT_EQ(r.exitCode, c.code) << c.what;
        char expected[32];
        // The code is padded to three digits, so 2 is looked for as "002"; the address after "at"
        // is left unchecked.
        std::snprintf(expected, sizeof expected, "Runtime error %03d at ", c.code);
        EXPECT_NE(r.errors.find(expected), std::string::npos) << c.what << ": " << r.errors;
        // The intro has left the display in its graphics mode, where DOS wrote it.
        EXPECT_EQ(readDump(out("e")).mode, 0x13) << c.what;
    }
}

TEST_F(ShellRun, LongerFontFileIsFine) {
    data.write("1.FNT", std::string(5000, 'x'));
    // Leaves the 5000-byte file as the only font, so the run cannot use the fixture's 2040-byte
    // one instead.
    std::filesystem::remove(data / "1.fnt");
    RunResult r = run({"--until", "700"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

}  // namespace
