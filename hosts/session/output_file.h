// Output files that appear whole or not at all: made new beside their place
// under a temporary name (never through a link), then renamed over it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"

namespace hosts::session {

// A capture or recording that could not be written.
struct OutputError {
    std::string message;
};

class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();  // an unfinished file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return file_; }
    void write(std::span<const std::uint8_t> bytes);
    void seek(long offset);
    // False for a device or pipe, written in place.
    bool seekable() const { return !temporary_.empty(); }
    void commit();

private:
    [[noreturn]] void fail() const;
    std::filesystem::path target_, temporary_;
    std::unique_ptr<char[]> buffer_;  // closed before it goes
    std::FILE* file_ = nullptr;
};

// The RIFF header of a 44,100 Hz 16-bit stereo WAV of `frames` frames.
std::vector<std::uint8_t> wavHeader(std::uint64_t frames);

void writeDump(const std::filesystem::path& file, const platform::DisplayCapture& capture);

}  // namespace hosts::session
