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
std::string readFileBytes(const std::filesystem::path& file);
