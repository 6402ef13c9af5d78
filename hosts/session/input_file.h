// Scripts and recordings as they are read: a plain file, a FIFO or a pipe
// (a device such as /dev/zero never ends), each line limited while it is
// read and the whole file bounded, so that no input can make the host read
// or hold more than these few megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

#include "hosts/session/script.h"

namespace hosts::session {

// A line holds at most this many bytes (its line end aside).
inline constexpr std::size_t kMaxLineBytes = 4096;
// A script or recording is at most 16 MiB: an eight-hour soak's script
// takes 0.6 MiB, an hour of play in the window records about 0.1 MiB.
inline constexpr std::uint64_t kMaxInputBytes = 16 << 20;
// And gives at most this many key events (a type line gives two a character).
inline constexpr std::size_t kMaxInputEvents = 2'000'000;

// The lines of a script or recording, counted from 1.
class InputLines {
public:
    explicit InputLines(std::istream& in) : in_(in) {}
    enum class Status { Line, End, TooLong, TooBig };
    // The next line without its line end, or why there is none.
    Status next(std::string_view& line);
    std::uint64_t number() const { return number_; }
    // Why the last line was refused, for the message after "NAME:LINE: ".
    static std::string refusal(Status s);

private:
    std::istream& in_;
    char line_[kMaxLineBytes + 1];
    std::uint64_t number_ = 0, bytes_ = 0;
};

// Opens a script or recording; empty when it is open, otherwise why it is
// not (for the message after "cannot read script NAME").
std::string openInput(const std::filesystem::path& file, std::ifstream& in);

// Opens a script or recording and reads it with parse(stream, its quoted
// name); what cannot be read is an `Error` that says "cannot read KIND
// NAME" and why.
template <class Error, class Parse>
auto loadInput(const std::filesystem::path& file, const char* kind, Parse parse) {
    std::ifstream in;
    std::string name = quotedText(file.string());
    if (std::string why = openInput(file, in); !why.empty())
        throw Error{std::string("cannot read ") + kind + " " + name + ": " + why};
    auto read = parse(in, name);
    if (in.bad()) throw Error{std::string("cannot read ") + kind + " " + name};
    return read;
}

}  // namespace hosts::session
