/*
 * Copies a regular file through a temporary that takes the destination's name only once every byte
 * is written. copyFile reads blocks and hands each to writeAll; the first failure sets the
 * result's kind and errno. A failed read or write removes the temporary and leaves the destination
 * alone.
 */
#include "hosts/session/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/dos.h"

namespace hosts::session {

bool writeAll(int out, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(out, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so callers get EIO to report.
            if (n == 0) errno = EIO;
            return false;
        }
        // After a short write, say 40000 of 65536 bytes, the next round offers the remaining
        // 25536.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

CopyResult copyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool sync, off_t most) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking here, before fstat can refuse it.
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return {CopyResult::unreadable, errno};
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > most) {
        ::close(in);
        return {CopyResult::unreadable, 0};
    }
    std::filesystem::path temporary;
    int out = platform::dos::createTemporary(to, 0644, temporary);
    if (out < 0) {
        // Saved first, since close may change errno.
        int error = errno;
        ::close(in);
        return {CopyResult::unwritable, error};
    }
    CopyResult result;
    char buffer[65536];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = {CopyResult::unreadable, errno};
            break;
        }
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) {
            result = {CopyResult::unwritable, errno};
            break;
        }
    }
    ::close(in);
    if (!result) {
        ::close(out);
        ::unlink(temporary.c_str());
        return result;
    }
    if (sync) {
        if (!platform::dos::commitTemporary(out, temporary, to)) return {CopyResult::unwritable, errno};
        return result;
    }
    // close can report a late write error, so the rename waits for its success.
    int error = ::close(out) == 0 && ::rename(temporary.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (error) {
        ::unlink(temporary.c_str());
        return {CopyResult::unwritable, error};
    }
    return result;
}

}  // namespace hosts::session
