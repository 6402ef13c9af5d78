// Every data file the program opens, damaged every way we can think of, each
// through a whole scripted session of plumpedal-headless: start-up, intro,
// menu, a game, the hi-score screen, quit. Each row names its outcome; none
// may crash or hang, and the hi-score file is never left damaged. The same
// table, for players, is in docs/compat.md.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "tests/support/headless_run.h"
#include "tests/support/hiscore_file.h"
#include "tests/support/machine_fixture.h"

namespace {

const std::filesystem::path kData = PLUMPEDAL_DATA_DIR;

enum class Damage { Missing, Empty, CutInHeader, CutInHalf, CutByOne, Random, Directory, Unreadable };

const char* nameOf(Damage d) {
    switch (d) {
        case Damage::Missing: return "missing";
        case Damage::Empty: return "empty";
        case Damage::CutInHeader: return "cut after 10 bytes";
        case Damage::CutInHalf: return "cut in half";
        case Damage::CutByOne: return "one byte short";
        case Damage::Random: return "random bytes";
        case Damage::Directory: return "a directory";
        case Damage::Unreadable: return "unreadable";
    }
    return "?";
}

struct Outcome {
    int exitCode;
    int runtimeError;  // 0: none
};

// A module header the loader refuses, in place of a module: the session
// plays on in silence and says why in one line.
struct RefusedHeader {
    const char* tag;
    int lastOrder;  // the largest order entry
    std::size_t size;  // bytes of the file
    const char* words;
    std::string bytes() const {
        std::string b(1084, '\0');
        b.replace(1080, 4, tag);
        b[950] = 1;
        b[952 + 10] = static_cast<char>(lastOrder);
        return b.substr(0, size);
    }
};

const RefusedHeader kRefusedHeaders[] = {
    {"12CH", 0, 1084, "a 12-channel module: at most 8 channels are played"},
    {"16CH", 0, 1084, "a 16-channel module: at most 8 channels are played"},
    {"32CH", 0, 1084, "a 32-channel module: at most 8 channels are played"},
    {"5CHN", 0, 1084, "a 5-channel module: only 4, 6 or 8 channels are played"},
    {"FLT8", 0, 1084,
     "an 8-channel module of another tracker (\"FLT8\"): its patterns are stored as pairs of 4 channels, a layout not "
     "played"},
    {"M.K.", 0, 1083, "not a MOD file: 1,083 bytes, shorter than a MOD header of 1,084"},
    {"M.K.", 131, 1084, "not a MOD file: an order entry is 131, above 127"},
    // 128 patterns: more than the heap holds beside what each screen takes.
    {"M.K.", 127, 1084, "not enough memory for its patterns (128 of 3,072 bytes each)"},
};

struct Row {
    const char* file;
    Damage damage;
    Outcome outcome;
    const RefusedHeader* header = nullptr;  // in place of the file, whatever `damage` says
};

bool isModule(const std::string& file) { return file.size() > 4 && file.substr(file.size() - 4) == ".mod"; }

// The table: a module or the logo that cannot be read leaves the program
// silent or without the logo; a font that cannot be read is the run-time
// error stop; the hi-score file is created when missing, and otherwise
// must be whole.
std::vector<Row> rows() {
    std::vector<Row> out;
    const Damage all[] = {Damage::Missing,  Damage::Empty,  Damage::CutInHeader, Damage::CutInHalf,
                          Damage::CutByOne, Damage::Random, Damage::Directory,   Damage::Unreadable};
    for (const char* quiet : {"tp2.mod", "Game.mod", "banana.mod", "Kv.Pcx"})
        for (Damage d : all) out.push_back({quiet, d, {1, 0}});
    for (const char* font : {"1.fnt", "22.fnt"}) {
        out.push_back({font, Damage::Missing, {2, 2}});
        for (Damage d : {Damage::Empty, Damage::CutInHeader, Damage::CutInHalf, Damage::CutByOne})
            out.push_back({font, d, {100, 100}});
        out.push_back({font, Damage::Random, {1, 0}});
        out.push_back({font, Damage::Directory, {5, 5}});
        out.push_back({font, Damage::Unreadable, {5, 5}});
    }
    out.push_back({"Snurrbas.hi", Damage::Missing, {1, 0}});
    for (Damage d : {Damage::Empty, Damage::CutInHeader, Damage::CutInHalf, Damage::CutByOne})
        out.push_back({"Snurrbas.hi", d, {100, 100}});
    out.push_back({"Snurrbas.hi", Damage::Random, {1, 0}});
    out.push_back({"Snurrbas.hi", Damage::Directory, {5, 5}});
    out.push_back({"Snurrbas.hi", Damage::Unreadable, {5, 5}});
    // Refused module headers, each in place of each module.
    for (const char* module : {"tp2.mod", "Game.mod", "banana.mod"})
        for (const RefusedHeader& h : kRefusedHeaders) out.push_back({module, Damage::Missing, {1, 0}, &h});
    return out;
}

std::string defaultTable() { return defaultHiScoreFile(); }

void damage(const std::filesystem::path& file, Damage d, std::mt19937& random) {
    std::string bytes = std::filesystem::exists(file) ? readFileBytes(file) : defaultTable();
    std::filesystem::remove(file);
    auto write = [&](const std::string& b) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    };
    switch (d) {
        case Damage::Missing: break;
        case Damage::Empty: write(""); break;
        case Damage::CutInHeader: write(bytes.substr(0, 10)); break;
        case Damage::CutInHalf: write(bytes.substr(0, bytes.size() / 2)); break;
        case Damage::CutByOne: write(bytes.substr(0, bytes.size() - 1)); break;
        case Damage::Random:
            for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
            write(bytes);
            break;
        case Damage::Directory: std::filesystem::create_directory(file); break;
        case Damage::Unreadable:
            if (::geteuid() == 0) {  // root reads past permissions, not through a link to itself
                std::filesystem::create_symlink(file.filename(), file);
                break;
            }
            write(bytes);
            ::chmod(file.c_str(), 0);
            break;
    }
}

// A whole scripted session in `data`, with its exit status and its
// run-time error line (or none) as the outcome says.
RunResult runSession(const TempDir& data, const Outcome& outcome) {
    data.write("keys", wholeSessionScript());
    RunResult r =
        runHeadless({"--data", data.path().string(), "--script", (data / "keys").string(), "--until", "7000"});
    EXPECT_EQ(r.exitCode, outcome.exitCode) << r.errors;
    if (outcome.runtimeError) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "Runtime error %03d at ", outcome.runtimeError);
        EXPECT_NE(r.errors.find(expected), std::string::npos) << r.errors;
    } else {
        EXPECT_EQ(r.errors.find("Runtime error"), std::string::npos) << r.errors;
    }
    return r;
}

TEST(FaultMatrix, EveryDamagedFileHasItsOutcomeAndTheHiScoreFileStaysWhole) {
    std::mt19937 random(20261222);
    for (const Row& row : rows()) {
        std::string what = std::string(row.file) + " " +
                           (row.header ? std::string("refused: ") + row.header->words : nameOf(row.damage));
        SCOPED_TRACE(what);
        TempDir data;
        for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
            std::filesystem::copy_file(kData / f, data / f);
        if (row.header)
            data.write(row.file, row.header->bytes());
        else
            damage(data / row.file, row.damage, random);
        std::error_code ec;
        std::string before =
            std::filesystem::is_regular_file(data / "Snurrbas.hi", ec) ? readFileBytes(data / "Snurrbas.hi") : "";
        RunResult r = runSession(data, row.outcome);
        // A module that is refused says so once, naming the file; one that loads says nothing.
        if (isModule(row.file)) {
            std::size_t lines = std::count(r.errors.begin(), r.errors.end(), '\n');
            EXPECT_LE(lines, 1u) << r.errors;
            if (lines) {
                EXPECT_EQ(r.errors.find(std::string(row.file) + ": "), 0u) << r.errors;
            }
        }
        if (row.header) {
            EXPECT_EQ(r.errors, std::string(row.file) + ": " + row.header->words + "; the game plays on without it\n");
        }
        // The hi-score file: whole when the session reached it, untouched when it stopped there.
        std::filesystem::path hi = data / "Snurrbas.hi";
        if (std::string(row.file) == "Snurrbas.hi" && row.outcome.runtimeError) {
            if (row.damage == Damage::Directory) {
                EXPECT_TRUE(std::filesystem::is_directory(hi));
            } else if (row.damage != Damage::Unreadable) {
                EXPECT_EQ(readFileBytes(hi), before);
            }
        } else if (std::filesystem::exists(hi, ec)) {
            EXPECT_EQ(std::filesystem::file_size(hi), 432u);
        } else {
            EXPECT_NE(row.outcome.runtimeError, 0) << "a session that ran through writes the table";
        }
        if (std::string(row.file) == "Snurrbas.hi" && row.damage == Damage::Missing) {
            EXPECT_EQ(readFileBytes(hi), defaultTable()) << "the default table, nothing placed";
        }
        for (const auto& e : std::filesystem::directory_iterator(data.path()))
            EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << "a save left its temporary file";
        ::chmod((data / row.file).c_str(), 0644);
    }
}

// What can stand in a file's place besides damage: a FIFO (it must not hang
// the open), a file that may be written but not read, a save's temporary
// file left by a killed run, and links. Each is a whole session again.
enum class Place { Fifo, WriteOnly, StaleTemporaries, LinkOut, LinkLoop, LinkToNothing };

struct PlaceRow {
    const char* file;
    Place place;
    Outcome outcome;
};

TEST(FaultMatrix, WhatStandsInAFilesPlaceHasItsOutcome) {
    const bool root = ::geteuid() == 0;
    // A table the session cannot enter: what was there must stay there.
    std::string kept = defaultTable();
    for (int r = 0; r < 9; ++r) kept[44 * r + 42] = 0x75;  // 30,000 and more
    std::vector<PlaceRow> rows;
    for (const char* quiet : {"tp2.mod", "Game.mod", "banana.mod", "Kv.Pcx"})
        for (Place p : {Place::Fifo, Place::WriteOnly, Place::LinkOut, Place::LinkLoop, Place::LinkToNothing})
            rows.push_back({quiet, p, {1, 0}});
    for (const char* font : {"1.fnt", "22.fnt"}) {
        rows.push_back({font, Place::Fifo, {5, 5}});
        rows.push_back({font, Place::WriteOnly, root ? Outcome{1, 0} : Outcome{5, 5}});
        rows.push_back({font, Place::LinkOut, {1, 0}});
        rows.push_back({font, Place::LinkLoop, {5, 5}});
        rows.push_back({font, Place::LinkToNothing, {2, 2}});
    }
    rows.push_back({"Snurrbas.hi", Place::Fifo, {5, 5}});
    rows.push_back({"Snurrbas.hi", Place::WriteOnly, root ? Outcome{1, 0} : Outcome{5, 5}});  // root reads it
    rows.push_back({"Snurrbas.hi", Place::StaleTemporaries, {1, 0}});
    rows.push_back({"Snurrbas.hi", Place::LinkOut, {1, 0}});
    rows.push_back({"Snurrbas.hi", Place::LinkLoop, {5, 5}});
    rows.push_back({"Snurrbas.hi", Place::LinkToNothing, {1, 0}});
    for (const PlaceRow& row : rows) {
        const std::string file = row.file;
        SCOPED_TRACE(file + " as place " + std::to_string(static_cast<int>(row.place)));
        TempDir data, elsewhere;
        for (const char* f : {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"})
            std::filesystem::copy_file(kData / f, data / f);
        const std::filesystem::path at = data / file;
        std::string original = file == "Snurrbas.hi" ? kept : readFileBytes(at);
        std::filesystem::remove(at);
        switch (row.place) {
            case Place::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
            case Place::WriteOnly:
                data.write(file, original);
                ::chmod(at.c_str(), 0200);
                break;
            case Place::StaleTemporaries:
                data.write(file, original);
                for (int pid = 2; pid < 100; ++pid) {  // names of killed runs
                    data.write(".Snurrbas.hi.new" + std::to_string(pid), "half");
                    data.write(".Snurrbas.hi.new" + std::to_string(pid) + "-0", "half");
                }
                break;
            case Place::LinkOut:
                elsewhere.write("target", original);
                std::filesystem::create_symlink(elsewhere / "target", at);
                break;
            case Place::LinkLoop: std::filesystem::create_symlink(file, at); break;
            case Place::LinkToNothing: std::filesystem::create_symlink(elsewhere / "target", at); break;
        }
        RunResult r = runSession(data, row.outcome);
        // Nothing is written through a link or over what stood there.
        auto kind = std::filesystem::symlink_status(at).type();
        switch (row.place) {
            case Place::Fifo: EXPECT_EQ(kind, std::filesystem::file_type::fifo); break;
            case Place::WriteOnly:
                ::chmod(at.c_str(), 0644);
                EXPECT_EQ(readFileBytes(at), original);
                break;
            case Place::StaleTemporaries: EXPECT_EQ(readFileBytes(at), original); break;
            case Place::LinkOut:
                EXPECT_EQ(kind, std::filesystem::file_type::symlink);
                EXPECT_EQ(readFileBytes(elsewhere / "target"), original);
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
                break;
            case Place::LinkLoop: EXPECT_EQ(kind, std::filesystem::file_type::symlink); break;
            case Place::LinkToNothing:
                EXPECT_EQ(kind, std::filesystem::file_type::symlink);
                if (file == "Snurrbas.hi") {
                    EXPECT_EQ(readFileBytes(elsewhere / "target"), defaultTable()) << "made where the link leads";
                } else {
                    EXPECT_FALSE(std::filesystem::exists(elsewhere / "target"));
                }
                break;
        }
        if (file != "Snurrbas.hi" && !row.outcome.runtimeError) {
            EXPECT_EQ(std::filesystem::file_size(data / "Snurrbas.hi"), 432u);
        }
        for (const auto& e : std::filesystem::directory_iterator(data.path()))
            EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path().filename();
    }
}

}  // namespace
