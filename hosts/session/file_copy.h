// One file's bytes copied to a new place, as the window fills the player's
// data folder and a replay fills the folder it plays in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>

namespace hosts::session {

// All of `size` bytes into `fd`; false with errno set when the file system
// refuses some of them.
bool writeAll(int fd, const void* data, std::size_t size);

// How a copy ended, and the errno of what failed (0 when the source is no
// plain file, or larger than the copy takes).
struct CopyResult {
    enum Kind { copied, unreadable, unwritable } kind = copied;
    int error = 0;
    explicit operator bool() const { return kind == copied; }
};

// Copies the plain file `from` (no FIFO, device or folder, and at most
// `most` bytes) to `to`: made new beside it and renamed over it, so a copy
// cut short is never taken for the file. With `sync` it reaches the disk
// before the rename, for a file that must outlive the machine's next crash;
// a throwaway folder needs no such care. On failure nothing is left at `to`
// that was not there before.
CopyResult copyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool sync,
                    off_t most = std::numeric_limits<off_t>::max());

}  // namespace hosts::session
