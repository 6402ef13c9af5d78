// Runs plumpedal-headless as a separate process and reads its dumps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;
    std::string errors;  // what it wrote to stderr
    // What the program read, all its read calls together, as the system
    // counts it: how the tests hold every input to its bounds without
    // timing anything.
    std::uint64_t bytesRead = 0;
};

RunResult runHeadless(const std::vector<std::string>& args);
// Any program, with its standard error collected.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args);

struct Dump {
    std::uint8_t mode = 0;
    std::array<std::uint8_t, 768> dac{};
    std::vector<std::uint8_t> picture;

    // Text mode: row r (from 1) as characters, trailing blanks cut.
    std::string row(int r) const;
    std::uint8_t attribute(int column, int r) const;
    // The rows that hold anything, from the top.
    std::vector<std::string> rows() const;
};

Dump readDump(const std::filesystem::path& file);

// A whole session as a script: a key cuts the intro short, Enter twice plays
// at difficulty 1, then Esc, Up, Enter every 300 retraces: Esc ends the game,
// the hi-score screen or (in the menu) the program; Enter ends a name. It
// ends with exit code 1 within 7,000 retraces whatever the data files hold.
std::string wholeSessionScript();
std::string readFileBytes(const std::filesystem::path& file);
