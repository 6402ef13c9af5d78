/*
 * Opens a script or recording once its kind is known to be readable, then hands out its lines from
 * one fixed buffer while counting the bytes. A line from next() is a view into that buffer and
 * lasts until the next call.
 */
#include "hosts/session/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace hosts::session {

InputLines::Status InputLines::next(std::string_view& line) {
    // An input of exactly the limit ends normally; one byte more is refused.
    if (bytes_ >= kMaxInputBytes) return in_.peek() == std::istream::traits_type::eof() ? Status::End : Status::TooBig;
    ++number_;
    // Never more than a line's limit (and its line end) at a time.
    in_.getline(line_, sizeof line_);
    auto got = static_cast<std::uint64_t>(in_.gcount());
    bytes_ += got;
    if (in_.bad()) return Status::End;  // the caller looks at bad()
    // getline fails without reaching the end when the buffer fills before a line end.
    if (in_.fail() && !in_.eof()) return Status::TooLong;
    if (got == 0) return Status::End;
    if (bytes_ > kMaxInputBytes) return Status::TooBig;
    bool lineEnd = !in_.eof();  // the last line may have none
    // gcount counts the line end too: "ab" with its line end gives 3, and the view holds 2.
    line = std::string_view(line_, got - (lineEnd ? 1 : 0));
    return Status::Line;
}

std::string InputLines::refusal(Status s) {
    if (s == Status::TooLong) return "line too long (more than 4,096 bytes)";
    return "more than 16 MiB, the most a script or recording may hold";
}

std::string openInput(const std::filesystem::path& file, std::ifstream& in) {
    struct stat st {};
    // The kind is checked before opening, so a device is never opened.
    if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device, not a file, FIFO or pipe"
                                                          : "not a file, FIFO or pipe";
    in.open(file, std::ios::binary);
    if (!in.is_open()) return std::strerror(errno ? errno : EACCES);
    return {};
}

}  // namespace hosts::session
