// Runs plumpedal-headless as a separate process and reads its dumps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

// A program running beside the test: its further environment ("NAME=value";
// a bare "NAME" takes that one away), its standard error into `errors`,
// and SIGHUP, SIGINT and SIGTERM at their default actions whatever the
// test itself was started with. Killed and reaped at the end if still running.
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::filesystem::path& errors);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    int pid() const { return pid_; }
    // Waits for it to end: its exit status, or 128 + the signal that ended it.
    int wait();

private:
    int pid_ = -1;
    int status_ = -1;
};

// What a program writes into a FIFO, read in a thread of its own until the
// writer closes it. `heldAs` names the FIFO too (a link of the test's own),
// should the program be given its name to replace.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& fifo, std::filesystem::path heldAs = {});
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // Once the program has ended: all it was given. A reader still waiting
    // for a writer (the program never opened it) is let go.
    std::string finish();

private:
    std::filesystem::path heldAs_;
    std::string got_;
    std::thread reader_;
};

// Asks `done` until it holds, at most `seconds`: whether it came to hold.
bool waitUntil(const std::function<bool()>& done, double seconds = 60);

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
